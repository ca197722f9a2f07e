#pragma once

namespace vextil {

enum class TextFieldFontStyle { system, monospaced };

} // namespace vextil
