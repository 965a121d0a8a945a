#pragma once
// An input stream over a real file or over a file of the built-in folder (a small virtual folder
// compiled into the program that holds vorn.cfg). Readers need not know which one they read.
#include <filesystem>
#include <fstream>
#include <istream>
#include <streambuf>
#include <string>
#include <string_view>

namespace vorn {

// Folders whose text begins with this are never looked up on disk.
inline constexpr std::string_view kBuiltinRoot = "/__vorn_builtin__";
// The built-in folder; its one file is "vorn.cfg", the built-in configuration text.
inline constexpr std::string_view kBuiltinFolder = "/__vorn_builtin__/DOSBOX_KOLT";
inline constexpr std::string_view kBuiltinConfigName = "vorn.cfg";

// True when the path's text equals the built-in folder or begins with it followed by "/"
// (exact, case-sensitive, not normalised).
bool is_builtin_path(const std::filesystem::path& path);
// The text after the built-in folder and its "/"; empty when nothing follows or not built-in.
std::string builtin_relative_name(const std::filesystem::path& path);
// Whether a file or folder exists at the path, built-in or real. Never throws.
bool resource_exists(const std::filesystem::path& path);

class ResourceInput : public std::istream {
 public:
  // A read-only stream buffer over a constant byte range (the built-in text, read in place).
  class MemoryBuffer : public std::streambuf {
   public:
    MemoryBuffer() = default;
    void set(const char* data, std::size_t size);

   protected:
    pos_type seekoff(off_type offset, std::ios_base::seekdir origin, std::ios_base::openmode which) override;
    pos_type seekpos(pos_type position, std::ios_base::openmode which) override;
    std::streamsize showmanyc() override;
  };

  // Opens the path for reading (the input flag is always added). Afterwards the stream is good and
  // positioned (at the end with std::ios::ate), or failed like an ifstream that could not open.
  explicit ResourceInput(const std::filesystem::path& path, std::ios_base::openmode mode = std::ios_base::in);
  ~ResourceInput() override;
  ResourceInput(const ResourceInput&) = delete;
  ResourceInput& operator=(const ResourceInput&) = delete;

 private:
  MemoryBuffer memory_;
  std::filebuf file_;
};

}  // namespace vorn
