#pragma once

// Whether a picture file holds all of its image. Several picture decoders accept a file that
// was cut short (a copy that did not finish, a full disk) and fill the missing part with black
// or grey: the panel would then show a broken plant and report itself ready. This check reads
// the file's own structure, without decoding it, for the formats whose decoders do not notice;
// the others fail to decode when cut short and are left to their decoder.

#include <string>
#include <string_view>

namespace vokrin_u {

// An empty string when `bytes`, a picture of `format` (a lower-case file extension such as
// "bmp", "jpg", "gif"), is complete or is of a format left to its decoder; otherwise one line
// saying what is missing ("cut short: 1234 of the 56789 bytes its header announces"). Bytes
// that are not of the format at all are left to the decoder, which refuses them.
std::string IncompletePicture(std::string_view bytes, std::string_view format);

}  // namespace vokrin_u
