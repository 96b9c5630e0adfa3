#pragma once

// Whether the test runs under Wine rather than on Windows itself: a few system calls of Wine
// are known to differ, and the tests that meet them say so instead of failing.
bool RunsUnderWine();
