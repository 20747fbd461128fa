/*
 * Looks in the already loaded ntdll for a function that Wine exports and Windows does not.
 */
#include "tests/support/UnderWine.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace pixelsieve::test {

bool under_wine()
{
#ifdef _WIN32
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

} // namespace pixelsieve::test
