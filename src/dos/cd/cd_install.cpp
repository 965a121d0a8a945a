#include "dos/cd/cd_install.hpp"

#include <fmt/format.h>
#include <fmt/std.h>

#include <random>
#include <system_error>

#include "core/atomic_file.hpp"
#include "core/log.hpp"
#include "core/path_safety.hpp"
#include "dos/cd/installer_archive.hpp"
#include "dos/cd/iso9660.hpp"
#include "dos/files/file_lookup.hpp"
#include "dos/files/install.hpp"
#include "dos/files/original_file_io.hpp"

namespace vorn {
namespace {

namespace fs = std::filesystem;

struct Counts {
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
};

Status copy_cd_folder(const fs::path& kolt, const fs::path& target_root) {
  std::error_code ec;
  fs::recursive_directory_iterator it(kolt, fs::directory_options::none, ec);
  if (ec) return make_error(fmt::format("cannot read {}: {}", kolt.string(), ec.message()));
  for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return make_error(fmt::format("cannot read {}: {}", kolt.string(), ec.message()));
    // The walk's own path below the folder: resolving links here could point the copy elsewhere.
    const fs::path relative = it->path().lexically_relative(kolt);
    if (relative.empty() || *relative.begin() == "..")
      return make_error(fmt::format("cannot read {}: unexpected entry {}", kolt.string(), it->path().string()));
    const fs::path target = target_root / relative;
    std::error_code entry_error;
    if (it->is_directory(entry_error)) {
      fs::create_directories(target, entry_error);
    } else if (it->is_regular_file(entry_error)) {
      fs::create_directories(target.parent_path(), entry_error);
      if (!entry_error) fs::copy_file(it->path(), target, fs::copy_options::overwrite_existing, entry_error);
    }
    if (entry_error)
      return make_error(fmt::format("cannot copy {}: {}", it->path().string(), entry_error.message()));
  }
  if (ec) return make_error(fmt::format("cannot read {}: {}", kolt.string(), ec.message()));
  return Ok{};
}

Status stage_from_image(const CdSourceSpec& spec, const fs::path& staging, InstallerArchive& archive) {
  CdImage image;
  if (auto opened = image.open(spec.image); !opened) return opened;
  auto kolt = image.find("KOLT");
  auto pac = image.find("KOLT.PAC");
  if (!kolt || !kolt->is_directory || !pac || pac->is_directory)
    return make_error("not an original Kolt CD image (KOLT.PAC and KOLT\\ missing)");
  log(kLogInfo, "cd install: copying the KOLT folder of {}", spec.image);
  if (auto copied = image.extract_tree(kolt.value(), staging); !copied) return copied;
  auto bytes = image.read_file(pac.value());
  if (!bytes) return make_error(bytes.error());
  return read_installer_directory(archive, std::move(bytes.value()));
}

Status stage_from_folder(const CdSourceSpec& spec, const fs::path& staging, InstallerArchive& archive) {
  const fs::path folder = spec.folder;
  if (!is_cd_folder(folder)) return make_error("not an original Kolt CD (KOLT.PAC and KOLT\\ missing)");
  log(kLogInfo, "cd install: copying the KOLT folder of {}", spec.folder);
  if (auto copied = copy_cd_folder(dos_find_file(folder, "KOLT"), staging); !copied) return copied;
  const fs::path pac = dos_find_file(folder, "KOLT.PAC");
  auto bytes = read_original_file(pac);
  if (!bytes) return make_error(fmt::format("cannot read {}", pac.string()));
  return read_installer_directory(archive, std::move(*bytes));
}

Status stage(const CdSourceSpec& spec, const fs::path& staging, Counts& counts) {
  InstallerArchive archive;
  Status staged = spec.image.empty() ? stage_from_folder(spec, staging, archive) : stage_from_image(spec, staging, archive);
  if (!staged) return staged;

  const fs::path audio = staging / "AUDIO";
  std::error_code ec;
  fs::create_directories(audio, ec);
  if (ec) return make_error(fmt::format("cannot create {}", audio.string()));
  const std::size_t total = archive.entries.size();
  for (std::size_t i = 0; i < total; ++i) {
    const InstallerEntry& entry = archive.entries[i];
    if (entry.dir_id != 1 && entry.dir_id != 2)
      return make_error(fmt::format("{}: unknown directory id {}", entry.name, entry.dir_id));
    if (!is_single_path_component(entry.name))
      return make_error(fmt::format("archive member \"{}\" would leave its folder", entry.name));
    log(kLogInfo, "cd install: unpacking {} ({} of {}, {} bytes)", entry.name, i + 1, total, entry.size);
    auto bytes = unpack_installer_file(archive, entry);
    if (!bytes) return make_error(bytes.error());
    const fs::path target = (entry.dir_id == 1 ? audio : staging) / entry.name;
    if (!write_file_atomic(target, bytes.value())) return make_error(fmt::format("cannot write {}", target.string()));
    ++counts.files;
    counts.bytes += entry.size;
  }
  if (dos_install_kind(staging) != kDosInstallFull) return make_error("the unpacked files do not form a complete full game");
  return Ok{};
}

// Moves the staged files into `destination`: the whole folder at once when there is none yet,
// else file by file over an earlier install (files the CD does not hold stay).
Status move_into_place(const fs::path& staging, const fs::path& destination) {
  std::error_code ec;
  if (!fs::exists(destination, ec) && !ec) {
    fs::rename(staging, destination, ec);
    if (!ec) return Ok{};
  }
  ec.clear();
  fs::recursive_directory_iterator it(staging, ec);
  for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
    const fs::path target = destination / it->path().lexically_relative(staging);
    std::error_code move_error;
    if (it->is_directory(move_error)) {
      fs::create_directories(target, move_error);
    } else {
      fs::rename(it->path(), target, move_error);
    }
    if (move_error)
      return make_error(fmt::format("cannot move {} into {}: {}", it->path().string(), destination.string(),
                                    move_error.message()));
  }
  if (ec) return make_error(fmt::format("cannot read {}: {}", staging.string(), ec.message()));
  return Ok{};
}

}  // namespace

Result<fs::path> install_from_cd(const CdSourceSpec& spec, const fs::path& destination) {
  fs::path target = destination;
  if (target.has_relative_path() && target.filename().empty()) target = target.parent_path();  // trailing "/"
  std::error_code ec;
  if (!target.parent_path().empty()) fs::create_directories(target.parent_path(), ec);
  if (ec) return make_error(fmt::format("cannot create {}", destination.string()));
  std::random_device rd;
  const fs::path staging = target.parent_path() / fmt::format(".{}.installing-{:08x}", target.filename().string(), rd());
  fs::create_directories(staging, ec);
  if (ec) return make_error(fmt::format("cannot create {}", staging.string()));

  Counts counts;
  Status done = stage(spec, staging, counts);
  if (done) done = move_into_place(staging, target);
  fs::remove_all(staging, ec);
  if (!done) return make_error(done.error());

  const std::string source = fs::absolute(spec.image.empty() ? fs::path(spec.folder) : fs::path(spec.image), ec).string();
  if (auto noted = write_file_atomic(target / kCdSourceNote, source + "\n"); !noted)
    log(kLogWarning, "cd install: {}", noted.error());
  log(kLogInfo, "cd install: {} files / {} bytes unpacked from {} into {}", counts.files, counts.bytes,
      describe_cd_source(spec), destination.string());
  return destination;
}

}  // namespace vorn
