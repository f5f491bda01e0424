#pragma once

// The forms name the brand's faces "KievitComp", "KievitComp-Medi",
// "KievitComp-Bold" and "KievitOT-Book". The client loads them from its
// application folder when they are there; they are not free to ship, so Lato
// (Debian's fonts-lato) stands in for each one that is missing. The sheets that
// name a "-Bold" face ask for the bold weight as well.
namespace UiFonts {

// The fonts of the start-up: every program that shows the client's windows
// calls this once, after the application folder is known and before the first
// window is built, so that tests see the faces a user sees.
void install();

} // namespace UiFonts
