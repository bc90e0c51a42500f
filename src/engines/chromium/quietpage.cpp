/*
 * Builds two JavaScript strings that tell whether a page still has work waiting. quietWatchSource
 * wraps the page's timer and animation-frame functions so that every pending id sits in a set,
 * then installs a counting function under a registered symbol. quietProbeExpression calls that
 * function and yields its count. The source must run before the page's own scripts, or timers set
 * earlier go uncounted. The probe gives -1 in a document where the source never ran.
 */
#include "engines/chromium/quietpage.h"

namespace vantrel {

// A timeout with a function handler leaves its set when it fires. A string handler cannot be
// wrapped, so a second plain timer with the same delay removes the id. Intervals stay counted
// until cleared, so a page with a live setInterval never counts as quiet. The symbol guard keeps a
// second injection from wrapping the wrappers again. Example: two pending timeouts, one frame and
// one running transition give 4.
QString quietWatchSource()
{
    // Kept out of the page's sight as far as may be: a registered symbol,
    // not enumerable, and functions named as the ones they stand for.
    return QStringLiteral(R"JS((() => {
  const key = Symbol.for("vantrel.waiting");
  const w = globalThis;
  if (w[key] || typeof w.setTimeout !== "function") return;
  const timeouts = new Set(), intervals = new Set(), frames = new Set();
  const st = w.setTimeout, ct = w.clearTimeout, si = w.setInterval, ci = w.clearInterval;
  const raf = w.requestAnimationFrame, caf = w.cancelAnimationFrame;
  const forget = (id) => { timeouts.delete(id); intervals.delete(id); };
  w.setTimeout = function setTimeout(handler, delay, ...rest) {
    let id;
    if (typeof handler === "function") {
      id = st.call(w, function () { timeouts.delete(id); return handler.apply(this, arguments); },
                   delay, ...rest);
    } else {
      id = st.call(w, handler, delay, ...rest);
      st.call(w, () => timeouts.delete(id), delay);
    }
    timeouts.add(id);
    return id;
  };
  w.clearTimeout = function clearTimeout(id) { forget(id); return ct.call(w, id); };
  w.setInterval = function setInterval(...args) {
    const id = si.apply(w, args);
    intervals.add(id);
    return id;
  };
  w.clearInterval = function clearInterval(id) { forget(id); return ci.call(w, id); };
  if (typeof raf === "function") {
    w.requestAnimationFrame = function requestAnimationFrame(callback) {
      let id;
      id = raf.call(w, function (time) { frames.delete(id); return callback.call(this, time); });
      frames.add(id);
      return id;
    };
    w.cancelAnimationFrame = function cancelAnimationFrame(id) {
      frames.delete(id);
      return caf.call(w, id);
    };
  }
  // Animations (Web Animations, CSS transitions and animations) run on the
  // engine's own clock, and their promises settle when they end.
  const animations = () => {
    const d = w.document;
    if (!d || typeof d.getAnimations !== "function") return 0;
    return d.getAnimations().filter((a) => a.pending || a.playState === "running").length;
  };
  Object.defineProperty(w, key, {
    value: () => timeouts.size + intervals.size + frames.size + animations()
  });
})();)JS");
}

QString quietProbeExpression()
{
    // Yields -1 where the symbol holds no function, so a caller can tell "not known" apart from 0
    // pending.
    return QStringLiteral(
        R"JS((() => { const f = globalThis[Symbol.for("vantrel.waiting")]; return typeof f === "function" ? f() : -1; })())JS");
}

} // namespace vantrel
