#include "dos/cd/cd_install.hpp"

#include <fmt/format.h>
#include <fmt/std.h>

#include <random>
#include <string_view>
#include <vector>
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

// A name beside `path` in its own folder, so that renaming between the two never crosses a file
// system even when the folder is a link to another one.
fs::path beside(const fs::path& path, std::string_view what, std::uint32_t tag) {
  return path.parent_path() / fmt::format(".{}.{}-{:08x}", path.filename().string(), what, tag);
}

// One staged file on its way into the destination.
struct Placement {
  fs::path staged;
  fs::path target;
  fs::path temporary;  // beside `target`, holding the new contents once prepared
  fs::path backup;     // beside `target`, holding the earlier file while the install may be undone
  bool prepared = false;
  bool moved_aside = false;
  bool placed = false;
};

// Puts the staged files into an existing `destination`, over an earlier install (files the CD
// does not hold stay). Each target is checked before anything changes, the new files are copied
// beside their final places, and only then renamed over them; a failure on the way puts every
// earlier file back, so the destination is left as it was.
class Mover {
 public:
  Mover(fs::path staging, fs::path destination) : staging_(std::move(staging)), destination_(std::move(destination)) {
    std::random_device rd;
    tag_ = rd();
  }
  ~Mover() { undo(); }
  Mover(const Mover&) = delete;
  Mover& operator=(const Mover&) = delete;

  Status run() {
    if (Status checked = check(); !checked) return checked;
    if (Status prepared = prepare(); !prepared) return prepared;
    if (Status committed = commit(); !committed) return committed;
    // Done: the earlier files are no longer needed and nothing is to be undone.
    std::error_code ignored;
    for (const Placement& p : files_) {
      if (p.moved_aside) fs::remove(p.backup, ignored);
    }
    files_.clear();
    created_.clear();
    return Ok{};
  }

 private:
  // Every target before the first change: a folder where a folder goes (or nothing), no folder
  // where a file goes, no broken link in the way.
  Status check() {
    std::error_code ec;
    fs::recursive_directory_iterator it(staging_, ec);
    for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
      const fs::path target = destination_ / it->path().lexically_relative(staging_);
      std::error_code entry_error;
      const bool is_folder = it->is_directory(entry_error);
      const fs::file_status found = fs::status(target, entry_error);
      const bool link_there = fs::exists(fs::symlink_status(target, entry_error));
      if (!fs::exists(found) && link_there) return refuse(target, "is a link to nothing");
      if (is_folder) {
        if (!fs::exists(found)) folders_.push_back(target);
        else if (!fs::is_directory(found)) return refuse(target, "is a file where a folder belongs");
      } else {
        if (fs::is_directory(found)) return refuse(target, "is a folder where a file belongs");
        files_.push_back({it->path(), target, beside(target, "new", tag_), beside(target, "old", tag_)});
      }
    }
    if (ec) return make_error(fmt::format("cannot read {}: {}", staging_.string(), ec.message()));
    return Ok{};
  }

  // New folders and the new files beside their targets; no earlier file is touched yet.
  Status prepare() {
    for (const fs::path& folder : folders_) {
      std::error_code ec;
      if (!fs::create_directory(folder, ec) || ec) return refuse(folder, ec ? ec.message() : "cannot be created");
      created_.push_back(folder);
    }
    for (Placement& p : files_) {
      std::error_code ec;
      fs::rename(p.staged, p.temporary, ec);
      // The target's folder may be on another file system (a link): then the file is copied.
      if (ec) {
        ec.clear();
        fs::copy_file(p.staged, p.temporary, fs::copy_options::overwrite_existing, ec);
      }
      if (ec) return refuse(p.target, ec.message());
      p.prepared = true;
    }
    return Ok{};
  }

  // Renames inside one folder: the earlier file aside, the new one into its place.
  Status commit() {
    for (Placement& p : files_) {
      std::error_code ec;
      if (fs::exists(fs::symlink_status(p.target, ec))) {
        fs::rename(p.target, p.backup, ec);
        if (ec) return refuse(p.target, ec.message());
        p.moved_aside = true;
      }
      fs::rename(p.temporary, p.target, ec);
      if (ec) return refuse(p.target, ec.message());
      p.prepared = false;
      p.placed = true;
    }
    return Ok{};
  }

  // Puts the destination back as it was: earlier files back, new files and folders gone.
  void undo() {
    std::error_code ignored;
    for (auto p = files_.rbegin(); p != files_.rend(); ++p) {
      if (p->placed) fs::remove(p->target, ignored);
      if (p->moved_aside) fs::rename(p->backup, p->target, ignored);
      if (p->prepared) fs::remove(p->temporary, ignored);
    }
    for (auto folder = created_.rbegin(); folder != created_.rend(); ++folder) fs::remove(*folder, ignored);
  }

  Status refuse(const fs::path& target, std::string_view why) const {
    return make_error(fmt::format("cannot install into {}: {} {}", destination_.string(), target.string(), why));
  }

  fs::path staging_;
  fs::path destination_;
  std::uint32_t tag_ = 0;
  std::vector<fs::path> folders_;  // to create, parents first
  std::vector<fs::path> created_;
  std::vector<Placement> files_;
};

// Moves the staged files into `destination`: the whole folder at once when there is none yet (the
// staging folder is beside it), else file by file over an earlier install.
Status move_into_place(const fs::path& staging, const fs::path& destination) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(destination, ec))) {
    fs::rename(staging, destination, ec);
    if (ec) return make_error(fmt::format("cannot move {} into {}: {}", staging.string(), destination.string(), ec.message()));
    return Ok{};
  }
  if (!fs::is_directory(destination, ec)) return make_error(fmt::format("{} is not a folder", destination.string()));
  return Mover(staging, destination).run();
}

}  // namespace

Result<fs::path> install_from_cd(const CdSourceSpec& spec, const fs::path& destination) {
  fs::path target = destination;
  if (target.has_relative_path() && target.filename().empty()) target = target.parent_path();  // trailing "/"
  std::error_code ec;
  if (!target.parent_path().empty()) fs::create_directories(target.parent_path(), ec);
  if (ec) return make_error(fmt::format("cannot create {}", destination.string()));
  // Through any links to the real folder, so the staging folder sits on the destination's own file
  // system and the last rename never crosses to another.
  if (fs::is_symlink(fs::symlink_status(target, ec)) && !fs::exists(fs::status(target, ec)))
    return make_error(fmt::format("{} is a link to nothing", destination.string()));
  target = fs::weakly_canonical(fs::absolute(target, ec), ec);
  if (ec) return make_error(fmt::format("cannot resolve {}: {}", destination.string(), ec.message()));
  std::random_device rd;
  const fs::path staging = target.parent_path() / fmt::format(".{}.installing-{:08x}", target.filename().string(), rd());
  fs::create_directories(staging, ec);
  if (ec) return make_error(fmt::format("cannot create {}", staging.string()));

  Counts counts;
  Status done = stage(spec, staging, counts);
  if (done) done = move_into_place(staging, target);
  fs::remove_all(staging, ec);
  if (!done) return make_error(done.error());
  forget_dos_edition();  // the folder may hold another game now

  const std::string source = fs::absolute(spec.image.empty() ? fs::path(spec.folder) : fs::path(spec.image), ec).string();
  if (auto noted = write_file_atomic(target / kCdSourceNote, source + "\n"); !noted)
    log(kLogWarning, "cd install: {}", noted.error());
  log(kLogInfo, "cd install: {} files / {} bytes unpacked from {} into {}", counts.files, counts.bytes,
      describe_cd_source(spec), destination.string());
  return destination;
}

}  // namespace vorn
