/*
 * Turns bank records, caller pixels and composed fort pictures into SDL textures and caches them.
 * Requests build a key from form, index and parameter, look in `textures`, and decode on a miss;
 * failed results are mostly cached as null so they are not retried. recent_frames_ is a small
 * front cache for plain frames and shares the same pointers, so both must be emptied together.
 * Returned textures belong to the cache: loading a bank destroys the keyed ones, while named and
 * retired ones live on until destroy_all_textures or, for retired ones, the next fort refresh.
 */
#include "dos/graphics/sprite_texture_cache.hpp"

#include <algorithm>
#include <limits>
#include <optional>

#include "core/byte_reader.hpp"
#include "core/config/buildings_config.hpp"
#include "core/log.hpp"
#include "dos/files/original_file_io.hpp"
#include "dos/graphics/palette_source.hpp"
#include "platform/texture_properties.hpp"

namespace vorn {
namespace {

// Palette entries 16..31 hold the team ramp; colour set c (1..3) draws it with entries 16 + 16c ...
std::optional<PaletteRemap> ramp_remap(unsigned first) {
  // Starting at 16 would map the ramp onto itself, so no remap is returned and callers pass null.
  if (first == 16) return std::nullopt;
  PaletteRemap remap{};
  for (int i = 0; i < 256; ++i) remap[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  // The cast wraps: with first = 250, k = 6 gives entry 0. Indices outside 16..31 keep their own
  // colour.
  for (unsigned k = 0; k < 16; ++k) remap[16 + k] = static_cast<std::uint8_t>(first + k);
  return remap;
}

// Division rounding toward minus infinity, for a positive divisor here. Plain division would turn
// -7 / 16 into 0 instead of -1 and shift coordinates left of the centre by one.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

}  // namespace

DSprites::~DSprites() { destroy_all_textures(); }

// The old textures and offsets go before the file is touched, so a missing or short file leaves no
// record that resolves. load_bytes does the remaining checks.
bool DSprites::load(const std::filesystem::path& path) {
  // Cached frames belong to the old records.
  clear_textures();
  offsets.clear();
  if (!is_readable_file(path)) {
    log(kLogWarning, "DSprites: cannot open {}", path.string());
    data.clear();
    return false;
  }
  auto bytes = read_original_file(path);
  if (!bytes || bytes->size() < 6) {
    data.clear();
    return false;
  }
  return load_bytes(path.string(), std::move(*bytes));
}

// attach_palette_source performs the pixel upload and keeps the plain copy for later DAC changes.
// The image must therefore be decoded without the DAC flag, or the curve would be applied twice.
SDL_Texture* DSprites::make_texture(const SpriteImage& image) {
  SDL_Texture* tex =
      SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, image.width, image.height);
  if (tex == nullptr) return nullptr;
  SDL_SetTextureScaleMode(tex, SDL_ScaleModeNearest);
  SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
  attach_palette_source(tex, image.rgba.data(), image.rgba.size(), image.width, image.height);
  return tex;
}

// Decodes and stores one frame under a key the caller has built to match the index and remap. A
// frame that cannot be decoded is stored as null and stays so until clear_textures.
SDL_Texture* DSprites::cached_frame(SpriteTextureKey key, std::int32_t index, const PaletteRemap* remap) {
  if (renderer == nullptr) return nullptr;
  if (auto it = textures.find(key); it != textures.end()) return it->second;
  const SpriteImage image = decode(index, remap, 0);
  SDL_Texture* tex = image.ok && image.width > 0 && image.height > 0 ? make_texture(image) : nullptr;
  textures.emplace(key, tex);
  return tex;
}

SDL_Texture* DSprites::texture(std::int32_t index, int colour_set) {
  // Only the low two bits count, so 5 selects set 1 and -1 selects set 3.
  const unsigned c = static_cast<unsigned>(colour_set) & 3;
  if (renderer == nullptr) return nullptr;
  const SpriteTextureKey key = sprite_texture_key(SpriteTextureForm::Plain, index, c);
  static_assert(kRecentFrames == 1024, "the hash below keeps 10 bits");
  // The top 10 bits of the product pick one of 1024 slots. Colliding keys overwrite each other,
  // hence the full key comparison. Plain entries leave `textures` only through clear_textures,
  // which also resets these slots, so a slot cannot outlive its texture.
  RecentFrame& recent = recent_frames_[(key * 0x9E3779B97F4A7C15ull) >> 54];
  if (recent.key == key) return recent.texture;
  SDL_Texture* tex = nullptr;
  if (auto it = textures.find(key); it != textures.end()) {
    tex = it->second;
  } else {
    // Set 2 gives 16 + 32 = 48, so pixels 16..31 take their colours from entries 48..63.
    const auto remap = ramp_remap(16 + 16 * c);
    tex = cached_frame(key, index, remap ? &*remap : nullptr);
  }
  recent = RecentFrame{key, tex};
  return tex;
}

// Like texture, but the ramp may start at any palette entry; the base wraps to a byte. Base 16
// shows the unchanged colours, yet is cached apart from the plain frame because the form is part
// of the key.
SDL_Texture* DSprites::texture_recoloured(std::int32_t index, int base) {
  const unsigned b = static_cast<unsigned>(base) & 0xFF;
  if (renderer == nullptr) return nullptr;
  const SpriteTextureKey key = sprite_texture_key(SpriteTextureForm::Recoloured, index, b);
  if (auto it = textures.find(key); it != textures.end()) return it->second;
  const auto remap = ramp_remap(b);
  return cached_frame(key, index, remap ? &*remap : nullptr);
}

SDL_Texture* DSprites::texture_luma_ramp(std::int32_t index) {
  if (renderer == nullptr) return nullptr;
  const SpriteTextureKey key = sprite_texture_key(SpriteTextureForm::LumaRamp, index, 0);
  // Looked up before build_luma_ramp, which compares every palette entry with 16 greys and would
  // otherwise run on each call.
  if (auto it = textures.find(key); it != textures.end()) return it->second;
  const PaletteRemap remap = build_luma_ramp();
  return cached_frame(key, index, &remap);
}

// Enlarges a square frame by (16 + step) / 16 with nearest-pixel sampling, leaving a transparent
// margin. Null for frames that are not square or are wider than 63 pixels.
SDL_Texture* DSprites::texture_scaled(std::int32_t index, int step) {
  // A negative step would shrink by up to 16/16 and divide by zero below.
  if (index < 0 || renderer == nullptr || step < 0 || step > 15) return nullptr;
  // A full bank is limited to demo indices, so raw indices are refused there. The limit also
  // bounds the size of unfit_for_enlarging_.
  const std::int64_t limit = layout == kSpriteLayoutFull ? kDemoSpriteCount : record_count();
  if (index >= limit) return nullptr;
  const SpriteTextureKey key = sprite_texture_key(SpriteTextureForm::Enlarged, index, static_cast<unsigned>(step));
  if (auto it = textures.find(key); it != textures.end()) return it->second;
  const auto slot = static_cast<std::size_t>(index);
  if (slot < unfit_for_enlarging_.size() && unfit_for_enlarging_[slot] != 0) return nullptr;

  const SpriteImage frame = decode(index, nullptr, 0);
  // Unusable frames get no texture and no entry in `textures`; the same answer for every step.
  if (!frame.ok || frame.width != frame.height || frame.width < 1 || frame.width > 63) {
    if (slot >= unfit_for_enlarging_.size()) unfit_for_enlarging_.resize(slot + 1, 0);
    unfit_for_enlarging_[slot] = 1;
    return nullptr;
  }
  const std::int64_t w = frame.width;
  const std::int64_t h = w / 2;
  const std::int64_t s = 16 + step;
  // The output spans first..last around the frame's centre. For w = 16 and step 8, s is 24, first
  // is -12 and last 15, so n is 28. k is the inverse scale in 1/256 pixels, here 4096 / 24 = 170.
  const std::int64_t first = floor_div(8 - h * s, 16);
  const std::int64_t last = floor_div((h + 2) * s + 8, 16);
  const std::int64_t n = last - first + 1;
  const std::int64_t k = 4096 / s;
  SpriteImage out;
  out.ok = true;
  out.width = out.height = static_cast<int>(n);
  out.rgba.assign(static_cast<std::size_t>(n * n * 4), 0);
  // Maps an output position to a source row or column. In the same example i = 3 gives floor((-9 *
  // 170 + 2048 + 130) / 256) - 2 = 0 and i = 26 gives 15: 24 output pixels cover the 16 source
  // pixels. Positions outside the frame are skipped and stay transparent.
  auto source = [&](std::int64_t i) { return floor_div((first + i) * k + 256 * h + 130, 256) - 2; };
  for (std::int64_t i = 0; i < n; ++i) {
    const std::int64_t sy = source(i);
    if (sy < 0 || sy >= w) continue;
    for (std::int64_t j = 0; j < n; ++j) {
      const std::int64_t sx = source(j);
      if (sx < 0 || sx >= w) continue;
      const std::uint8_t* src = frame.rgba.data() + (sy * w + sx) * 4;
      std::copy_n(src, 4, out.rgba.data() + (i * n + j) * 4);
    }
  }
  SDL_Texture* tex = make_texture(out);
  textures.emplace(key, tex);
  return tex;
}

// Caches by name and colour set alone: once an entry exists, later calls return it and ignore
// their pixels and size. Different pictures therefore need different names.
SDL_Texture* DSprites::texture_from_pixels(std::string_view name, const std::uint8_t* pixels, int width, int height,
                                           int colour_set) {
  if (renderer == nullptr || width < 1 || height < 1 || pixels == nullptr) return nullptr;
  const unsigned c = static_cast<unsigned>(colour_set) & 3;
  std::string key(name);
  key += '#';
  key += static_cast<char>('0' + c);
  if (auto it = named_textures.find(key); it != named_textures.end()) return it->second;
  const auto remap = ramp_remap(16 + 16 * c);
  const SpriteImage image = to_rgba(pixels, width, height, remap ? &*remap : nullptr, 0);
  SDL_Texture* tex = image.ok ? make_texture(image) : nullptr;
  named_textures.emplace(std::move(key), tex);
  return tex;
}

SDL_Texture* DSprites::fort_texture(int front, bool ruined) {
  if (renderer == nullptr) return nullptr;
  // Bit 0 is the front half, bit 1 the ruin. refresh_fort_textures numbers its four keys the same
  // way, so the two must change together.
  const unsigned half = (ruined ? 2u : 0u) | (front ? 1u : 0u);
  const SpriteTextureKey key = sprite_texture_key(SpriteTextureForm::Fort, 0, half);
  if (auto it = textures.find(key); it != textures.end()) return it->second;
  const FortArtConfig& fort = buildings_config.fort;
  // A render target gets no palette source, so reapply_dac_to_all passes it by; a new DAC level
  // reaches it when it is composed again from updated pieces.
  SDL_Texture* tex = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_TARGET, fort.width,
                                       front ? fort.front_height : fort.back_height);
  if (tex != nullptr) {
    SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(tex, SDL_ScaleModeNearest);
    compose_fort(tex, front, ruined);
  }
  textures.emplace(key, tex);
  return tex;
}

// Draws the six configured pieces into a target texture, later ones over earlier ones, at their
// own size. The renderer's previous target, draw colour and blend mode are put back, so it can be
// called in the middle of a frame.
void DSprites::compose_fort(SDL_Texture* target, int front, bool ruined) {
  if (renderer == nullptr || target == nullptr) return;
  const FortArtConfig& fort = buildings_config.fort;
  SDL_Texture* previous = SDL_GetRenderTarget(renderer);
  if (SDL_SetRenderTarget(renderer, target) != 0) return;
  SDL_BlendMode blend = SDL_BLENDMODE_NONE;
  SDL_GetRenderDrawBlendMode(renderer, &blend);
  Uint8 r = 0, g = 0, b = 0, a = 0;
  SDL_GetRenderDrawColor(renderer, &r, &g, &b, &a);
  SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, 0);
  // Clearing to zero alpha removes the previous composition; without it old pixels would show
  // through the transparent parts of the new pieces.
  SDL_RenderClear(renderer);
  SDL_SetRenderDrawBlendMode(renderer, blend);
  SDL_SetRenderDrawColor(renderer, r, g, b, a);
  const std::int32_t* pieces = front ? fort.front : fort.back;
  for (int k = 0; k < 6; ++k) {
    // Configured values are unchecked: a shift that leaves the index range names no sprite.
    const std::int64_t index = std::int64_t{pieces[k]} + (ruined ? fort.ruin_shift : 0);
    if (index < std::numeric_limits<std::int32_t>::min() || index > std::numeric_limits<std::int32_t>::max()) continue;
    SDL_Texture* piece = texture(static_cast<std::int32_t>(index), 0);
    if (piece == nullptr) continue;
    int w = 0, h = 0;
    SDL_QueryTexture(piece, nullptr, nullptr, &w, &h);
    const SDL_Rect dst{fort.piece_x[k], fort.piece_y[k], w, h};
    SDL_RenderCopy(renderer, piece, nullptr, &dst);
  }
  SDL_SetRenderTarget(renderer, previous);
  ++fort_compositions;
}

// Brings all four fort pictures up to date with the configuration. A texture whose size still fits
// is redrawn in place, so pointers held elsewhere remain valid; otherwise it is replaced.
void DSprites::refresh_fort_textures() {
  if (renderer == nullptr) return;
  // These were set aside by an earlier refresh. They are freed before the loop adds new ones,
  // which gives each replaced texture one refresh interval of grace.
  for (SDL_Texture* t : retired_textures) destroy_texture(t);
  retired_textures.clear();
  const FortArtConfig& fort = buildings_config.fort;
  for (unsigned i = 0; i < 4; ++i) {
    const int front = static_cast<int>(i & 1);
    const bool ruined = i >= 2;
    const SpriteTextureKey key = sprite_texture_key(SpriteTextureForm::Fort, 0, i);
    if (auto it = textures.find(key); it != textures.end()) {
      if (it->second != nullptr) {
        int w = 0, h = 0;
        SDL_QueryTexture(it->second, nullptr, nullptr, &w, &h);
        if (w == fort.width && h == (front ? fort.front_height : fort.back_height)) {
          compose_fort(it->second, front, ruined);
          continue;
        }
        // Someone may still draw it this frame; it goes with the next refresh.
        retired_textures.push_back(it->second);
      }
      // Removing the entry makes fort_texture miss and build anew. A cached null is dropped too,
      // so a failed creation is tried again here.
      textures.erase(it);
    }
    fort_texture(front, ruined);
  }
}

void DSprites::clear_textures() {
  for (auto& [key, tex] : textures) destroy_texture(tex);
  textures.clear();
  // The slots and the unfit marks describe the records just dropped; kept, they would return
  // destroyed textures or refuse frames of the next bank.
  recent_frames_.fill(RecentFrame{});
  unfit_for_enlarging_.clear();
}

void DSprites::destroy_all_textures() {
  clear_textures();
  for (auto& [key, tex] : named_textures) destroy_texture(tex);
  named_textures.clear();
  for (SDL_Texture* t : retired_textures) destroy_texture(t);
  retired_textures.clear();
}

// Reads a table of 8-byte rows starting at byte 4, with the row count at byte 2. A blob too short
// for all rows yields only those that fit completely.
std::vector<FrameRect> parse_frame_table(const std::uint8_t* blob, std::size_t size) {
  std::vector<FrameRect> frames;
  if (blob == nullptr || size < 4) return frames;
  const std::span<const std::uint8_t> bytes(blob, size);
  const std::size_t count = u16_at(bytes, 2);
  std::uint64_t base = 0;
  std::uint32_t previous = 0;
  for (std::size_t i = 0; i < count && 8 * i + 12 <= size; ++i) {
    const std::size_t row = 4 + 8 * i;
    const std::uint32_t offset = u16_at(bytes, row);
    const std::int32_t height = u16_at(bytes, row + 2);
    const std::int32_t width = u16_at(bytes, row + 4);
    // Stored offsets have 16 bits, so a drop is read as crossing a 64 KiB boundary: 0xF000
    // followed by 0x0800 means 0x10800. This relies on the rows being in ascending data order.
    if (i > 0 && offset < previous) base += 0x10000;
    previous = offset;
    const std::uint64_t at = base + offset;
    if (width != 0 && height != 0 && at + static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) <= size) {
      frames.push_back({at, width, height});
    } else {
      // An empty or overrunning frame still takes a place, so positions in the result match the
      // row numbers.
      frames.push_back({});
    }
  }
  return frames;
}

}  // namespace vorn
