/*
 * Decides by plain text comparison whether a path lies in the built-in folder or on the real disk,
 * and puts both behind one istream. The constructor picks one of two member buffers, the in-memory
 * text or the file buffer, and installs it with rdbuf; later reads and seeks go through that
 * choice. A built-in path never falls through to the disk, even when its name is unknown.
 */
#include "dos/files/resource_input.hpp"

#include <system_error>

#include "core/config/config.hpp"

namespace vorn {

bool is_builtin_path(const std::filesystem::path& path) {
  const std::string& text = path.native();
  if (!text.starts_with(kBuiltinFolder)) return false;
  // The prefix must end the text or be followed by "/", so "/__vorn_builtin__/DOSBOX_KOLT2" counts
  // as a real path.
  return text.size() == kBuiltinFolder.size() || text[kBuiltinFolder.size()] == '/';
}

std::string builtin_relative_name(const std::filesystem::path& path) {
  if (!is_builtin_path(path)) return {};
  const std::string& text = path.native();
  // For the bare folder, substr would start one past the end of the text and throw, so this
  // returns first.
  if (text.size() <= kBuiltinFolder.size() + 1) return {};
  return text.substr(kBuiltinFolder.size() + 1);
}

bool resource_exists(const std::filesystem::path& path) {
  if (is_builtin_path(path)) {
    const std::string name = builtin_relative_name(path);
    return name.empty() || name == kBuiltinConfigName;
  }
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::status(path, ec));
}

void ResourceInput::MemoryBuffer::set(const char* data, std::size_t size) {
  // The get area never writes; the const_cast only satisfies the streambuf interface.
  char* begin = const_cast<char*>(data);
  setg(begin, begin, begin + size);
}

ResourceInput::MemoryBuffer::pos_type ResourceInput::MemoryBuffer::seekoff(off_type offset,
                                                                           std::ios_base::seekdir origin,
                                                                           std::ios_base::openmode which) {
  const pos_type failed(off_type(-1));
  if (which & std::ios_base::out) return failed;
  // With 100 bytes and the position at 40, an offset of -50 from the current position fails
  // because it is below -40, while +60 lands exactly on the end and is accepted.
  const off_type length = egptr() - eback();
  off_type base = 0;
  if (origin == std::ios_base::cur) base = gptr() - eback();
  else if (origin == std::ios_base::end) base = length;
  else if (origin != std::ios_base::beg) return failed;
  // Compared before adding so that a huge offset cannot overflow.
  if (offset < -base || offset > length - base) return failed;
  const off_type target = base + offset;
  setg(eback(), eback() + target, egptr());
  return pos_type(target);
}

ResourceInput::MemoryBuffer::pos_type ResourceInput::MemoryBuffer::seekpos(pos_type position,
                                                                           std::ios_base::openmode which) {
  return seekoff(off_type(position), std::ios_base::beg, which);
}

std::streamsize ResourceInput::MemoryBuffer::showmanyc() {
  const std::streamsize left = egptr() - gptr();
  // For in_avail, -1 means that no more input will come, whereas 0 would only mean that the amount
  // is unknown.
  return left > 0 ? left : -1;
}

// The istream base is built before the member buffers exist, so it starts with a null buffer and
// badbit set. Each rdbuf call below installs a buffer and clears that state.
ResourceInput::ResourceInput(const std::filesystem::path& path, std::ios_base::openmode mode) : std::istream(nullptr) {
  if (is_builtin_path(path)) {
    if (builtin_relative_name(path) == kBuiltinConfigName) {
      const std::string_view text = builtin_vorn_cfg();
      memory_.set(text.data(), text.size());
      rdbuf(&memory_);
      if (mode & std::ios_base::ate) seekg(0, std::ios_base::end);
    } else {
      rdbuf(&file_);
      // Set after rdbuf, which would otherwise clear it again.
      setstate(std::ios_base::failbit);
    }
    return;
  }
  rdbuf(&file_);
  if (!file_.open(path, mode | std::ios_base::in)) setstate(std::ios_base::failbit);
}

ResourceInput::~ResourceInput() {
  if (file_.is_open()) file_.close();
}

}  // namespace vorn
