#pragma once

namespace veska::test {

// How long a modal window may stay open in a test before the test fails
// naming it and the window is closed, so its exec() returns.
inline constexpr int kModalDeadlineMs = 20000;

// Watches the application's modal windows from now on (once per run; a
// no-op without a widget application).
void watchModalWindows();

} // namespace veska::test
