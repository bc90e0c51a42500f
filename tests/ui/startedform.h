#pragma once

#include "fakeservices.h"
#include "programfolder.h"
#include "ui/windows/form1.h"

/// A main window that has run its start-up in a throwaway program folder,
/// with every outside service recorded.
struct StartedForm
{
    /// @param pageRunner makes the run check's runner; unset, the real engine's
    explicit StartedForm(const QByteArray& library = ProgramFolder::numberedLibrary(),
                         std::function<vantrel::PageRunner*()> pageRunner = {})
        : services(std::move(pageRunner))
    {
        folder.write("qvtmain.hlp", library);
        loaded = form.Form_Load();
    }

    ProgramFolder folder;
    FakeServices services;
    vantrel::Form1 form{services, folder.path()};
    bool loaded = false;
};
