// Drawing and the simulation ask for the edition every frame and for every part without a
// configured sprite, so a call must cost well under a microsecond once the install is known; the
// search itself runs only when the install folder changes.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "dos/files/file_lookup.hpp"
#include "dos/files/install.hpp"
#include "fixtures/install_builder.hpp"
#include "support/temp_dir.hpp"

namespace {

void BM_DosEditionEveryFrame(benchmark::State& state) {
  vorn::test::TempDir dir;
  vorn::fixtures::InstallBuilder(dir / "kolt", vorn::fixtures::NameCase::Mixed).full();
  setenv("VORN_USER_DATA_DIR", (dir / "user").c_str(), 1);
  if (!vorn::remember_dos_dir(dir / "kolt")) state.SkipWithError("the synthetic install was not recognised");
  for (auto _ : state) benchmark::DoNotOptimize(vorn::dos_edition());
}
BENCHMARK(BM_DosEditionEveryFrame)->Unit(benchmark::kMicrosecond);

void BM_DosFindFileCached(benchmark::State& state) {
  vorn::test::TempDir dir;
  vorn::fixtures::InstallBuilder(dir.path(), vorn::fixtures::NameCase::Lower).demo();
  for (auto _ : state) benchmark::DoNotOptimize(vorn::dos_find_file(dir.path(), "LEVEL06/LEVEL06.MAP"));
}
BENCHMARK(BM_DosFindFileCached)->Unit(benchmark::kMicrosecond);

}  // namespace
