#pragma once
// Whether the test runs under Wine, whose Windows lacks some of what the real one does.

namespace pixelsieve::test {

// True when this Windows program runs under Wine (ntdll exports wine_get_version); false on
// Windows itself and on every other system.
bool under_wine();

} // namespace pixelsieve::test
