/* ProcessPrng for Wine test prefixes only: Wine 8 has no bcryptprimitives.dll, which the
   prebuilt libvips DLL imports (Rust's std inside librsvg). Windows 10 and 11 have the real
   one: never ship this. */
#include <windows.h>
#include <bcrypt.h>

BOOL WINAPI ProcessPrng(PBYTE data, SIZE_T length)
{
	while (length > 0) {
		ULONG chunk = length > 0x40000000 ? 0x40000000 : (ULONG)length;
		if (!BCRYPT_SUCCESS(BCryptGenRandom(NULL, data, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
			return FALSE;
		data += chunk;
		length -= chunk;
	}
	return TRUE;
}
