/*
 * Each table reader is fed bytes from the fixture writers, either straight through its parse
 * function or from a file through its read function, which also logs. Slots marked empty are
 * dropped, but the survivors keep their slot number in the file, so a record's place in the result
 * is not its slot. The CPU player file serves two readers, territories at its start and start
 * groups from byte 1,938, and each judges the file's length for itself.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dos/level/level_tables.hpp"
#include "fixtures/byte_writer.hpp"
#include "fixtures/dos_level_writers.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace vorn {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::IsEmpty;

TEST(LevelTables, BuildingSlotsAndLog) {
  test::TempDir dir;
  auto bytes = fixtures::buildings_file({{320, 640, 4, 9, 3000, 500, 0}});
  bytes.resize(159);  // one whole slot and a partial one
  fixtures::ByteWriter::write_file(dir / "BUILD06.DAT", bytes);
  test::LogCapture log;
  auto records = read_dos_buildings(dir / "BUILD06.DAT");
  EXPECT_EQ(records, (std::vector<DosBuildingRecord>{{320, 640, 4, 9, 3000, 500, 0}}));
  EXPECT_THAT(log.texts(), Contains("dos buildings: 1 valid out of 1 slots in BUILD06.DAT"));

  // Either coordinate 0xFFFF empties a slot; slot numbers count the empty ones.
  auto slots = parse_dos_buildings(fixtures::buildings_file(
      {{0xFFFF, 5, 1, 0, 0, 0, 0}, {5, 0xFFFF, 1, 0, 0, 0, 0}, {1, 2, 0, 0, 0, 0, 0}}));
  // Slots 0 and 1 are dropped for one coordinate each, so the sole survivor reports slot 2. Zeros
  // in its other fields do not make it empty.
  EXPECT_THAT(slots, ElementsAre(Field(&DosBuildingRecord::slot, 2u)));
}

TEST(LevelTables, ObjectsAndBridges) {
  // The last number of a record is its slot, filled in by the parser: the third input is written
  // with 0 there and comes back with 2.
  auto objects = parse_dos_objects(fixtures::objects_file({{1, 2, 5, 0xFF, 0}, {0xFFFF, 0, 0, 0, 0}, {3, 4, 0, 7, 0}}));
  EXPECT_EQ(objects, (std::vector<DosObjectRecord>{{1, 2, 5, 0xFF, 0}, {3, 4, 0, 7, 2}}));

  // The four bridge values are divided by 16: 0x0FFF is 4,095 and gives 255, then 32, 48 and 64
  // give 2, 3 and 4. An x of 0x1000 marks an empty slot. The stored 0xFF becomes a flag of 1, and
  // word_8 is signed.
  auto bridges = parse_dos_bridges(fixtures::bridges_file({{0x1000, 1, 1, 1, 0, 0, 0, 0, 0},
                                                           {0x0FFF, 32, 48, 64, -2, 7, 9, 0xFF, 11}}));
  ASSERT_EQ(bridges.size(), 1u);
  const DosBridgeRecord& b = bridges[0];
  EXPECT_EQ(b.x0, 255);  // 0x0FFF is still a coordinate
  EXPECT_EQ(b.y0, 2);
  EXPECT_EQ(b.w, 3);
  EXPECT_EQ(b.h, 4);
  EXPECT_EQ(b.word_8, -2);
  EXPECT_EQ(b.word_10, 7);
  EXPECT_EQ(b.byte_12, 9);
  EXPECT_EQ(b.flag, 1);
  EXPECT_EQ(b.byte_18, 11);
  EXPECT_EQ(b.slot, 1u);
}

TEST(LevelTables, TerritorySlots) {
  fixtures::CpuPlayerWriter cpu;
  cpu.territory(0, 0, 5, 10, 20, 3, 4, 1, 2, 0xFF)  // left 0 but top 5: kept
      .territory(1, 0, 0, 9, 9, 1, 1)                // 0, 0: empty
      .territory(2, 0xFF, 7, 9, 9, 1, 1)             // 0xFF: empty whatever follows
      .territory(63, 1, 1, 2, 2, 1, 1);
  auto records = parse_dos_territories(cpu.build());
  ASSERT_EQ(records.size(), 2u);
  // The last byte was written as 0xFF and comes back as 0xE0, so just its upper three bits
  // survive.
  EXPECT_EQ(records[0], (DosTerritoryRecord{0, 5, 10, 20, 1, 3, 4, 0, 2, 0xE0}));
  EXPECT_EQ(records[1].slot, 63);
  // A slot that does not fit wholly stops the walk.
  auto cut = cpu.build();
  // Slot 63 covers bytes 1,890 to 1,919. The cut leaves 1,919 bytes, one too few, so slot 0 alone
  // remains.
  cut.resize(63 * 30 + 29);
  EXPECT_EQ(parse_dos_territories(cut).size(), 1u);
}

TEST(LevelTables, StartGroupsNeedTheirRegion) {
  test::TempDir dir;
  auto cpu_file = [](std::size_t size) {
    fixtures::CpuPlayerWriter cpu;
    cpu.territory(0, 1, 1, 5, 5, 2, 2);
    // The x of 16 times the slot number makes every group distinguishable after the file is cut to
    // size.
    for (int slot = 0; slot < 26; ++slot) cpu.start_group(slot, static_cast<std::uint16_t>(slot * 16), 32, 2, 7, 8);
    return cpu.file_size(size).build();
  };
  test::LogCapture log;

  // Slot 0 of the start groups ends at byte 1,948, so 1,947 bytes hold none and the reader logs a
  // refusal. The territories lie wholly before that point and are still read from the same file.
  fixtures::ByteWriter::write_file(dir / "CPUPLR06.DAT", cpu_file(1'947));
  EXPECT_THAT(read_dos_start_groups(dir / "CPUPLR06.DAT"), IsEmpty());
  EXPECT_THAT(log.texts(), Contains("dos start groups: file too small (1947)"));
  EXPECT_EQ(read_dos_territories(dir / "CPUPLR06.DAT").size(), 1u);

  // 2,000 bytes hold slots 0 to 5; slot 6 would end at byte 2,008.
  auto groups = parse_dos_start_groups(cpu_file(2'000));
  ASSERT_EQ(groups.size(), 6u);
  // The x of 80 is 5 × 16 as stored; unlike bridge values, it is not divided by 16.
  EXPECT_EQ(groups[5], (DosStartGroupRecord{80, 32, 7, 2, 8, 5}));

  // Only byte 1 == 1 marks an occupied slot.
  fixtures::CpuPlayerWriter sparse;
  // The extra write lands on byte 1 of slot 4, at 1,978 + 1. A 2 there is not zero but still
  // leaves the slot empty.
  sparse.start_group(3, 1, 2, 0).byte(1'938 + 10 * 4 + 1, 2);
  EXPECT_THAT(parse_dos_start_groups(sparse.build()), ElementsAre(Field(&DosStartGroupRecord::slot, 3u)));
}

TEST(LevelTables, MissingAndEmptyFilesWarnAlike) {
  test::TempDir dir;
  // A file of no bytes must give the same "cannot open" warning as one that does not exist.
  fixtures::ByteWriter::write_file(dir / "OBJECT06.DAT", std::vector<std::uint8_t>{});
  test::LogCapture log;
  EXPECT_THAT(read_dos_objects(dir / "OBJECT06.DAT"), IsEmpty());
  EXPECT_THAT(read_dos_bridges(dir / "BRIDGE06.DAT"), IsEmpty());
  EXPECT_THAT(read_dos_territories(dir / "CPUPLR06.DAT"), IsEmpty());
  EXPECT_THAT(log.texts(), Contains("dos objects: cannot open " + (dir / "OBJECT06.DAT").string()));
  EXPECT_THAT(log.texts(), Contains("dos bridges: cannot open " + (dir / "BRIDGE06.DAT").string()));
  EXPECT_THAT(log.texts(), Contains("dos territories: cannot open " + (dir / "CPUPLR06.DAT").string()));
}

}  // namespace
}  // namespace vorn
