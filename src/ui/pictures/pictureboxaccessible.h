#pragma once

namespace vantrel {

/// @brief Lets screen readers see picture boxes as what they are: a picture
/// button (the box carries the dynamic property "pictureButton") that can be
/// pressed, a container, or a plain picture. Safe to call more than once.
void installPictureBoxAccessibility();

} // namespace vantrel
