#pragma once
// Raw deflate streams that libdeflate ends, made to go on, so that pieces deflated apart
// join into one zlib stream.

#include <vector>

namespace pixelsieve::engine {

// Clears the final flag of the last block of `deflated` (one whole raw deflate stream, found
// by walking its blocks with zlib) and appends an empty stored block that brings the end to a
// byte boundary, as zlib's Z_SYNC_FLUSH does, so that another piece's blocks may follow.
// Returns false, leaving `deflated` unusable, when it is no whole deflate stream.
bool continue_deflate_stream(std::vector<unsigned char>& deflated);

} // namespace pixelsieve::engine
