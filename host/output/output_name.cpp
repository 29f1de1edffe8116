#include "output/output_name.h"

#include <array>
#include <cctype>  // std::tolower
#include <string_view>
#include <utility>  // std::pair

namespace melody::host {

namespace {

// Extensions of the audio formats a user may mean instead, with the name
// of each format.
constexpr std::array<std::pair<std::string_view, std::string_view>, 14> other_formats{{
    {"mp3", "MP3"},
    {"mp2", "MPEG"},
    {"flac", "FLAC"},
    {"ogg", "Ogg"},
    {"oga", "Ogg"},
    {"opus", "Opus"},
    {"m4a", "AAC"},
    {"aac", "AAC"},
    {"aif", "AIFF"},
    {"aiff", "AIFF"},
    {"aifc", "AIFF"},
    {"wma", "WMA"},
    {"au", "Sun audio"},
    {"snd", "Sun audio"},
}};

// The extension of the last name of `path`, as spelt; empty when none.
std::string extension(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t name = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot <= name) {
    return "";  // none, or a hidden name's leading dot
  }
  return path.substr(dot + 1);
}

}  // namespace

std::optional<std::string> other_audio_format_named(const std::string& path) {
  std::string ending = extension(path);
  for (char& c : ending) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  for (const auto& [name, format] : other_formats) {
    if (ending == name) {
      return std::string(format);
    }
  }
  return std::nullopt;
}

std::string output_is_wav_notice(const std::string& path) {
  return "the output is WAV audio, whatever its name (." + extension(path) + ") says";
}

}  // namespace melody::host
