// The unit-ring emulator that the load and write tests rely on, checked
// against bytes worked out by hand.
#include <gtest/gtest.h>

#include "emulator/unit_ring.h"

namespace rvq::emu {
namespace {

Bytes repeat(std::uint8_t value, std::size_t count) { return Bytes(count, value); }

// Packing works in groups of up to seven data bytes, each group led by a byte that holds their top
// bits, the group's first byte at bit 6. For 64 bytes of FF that is nine full groups of 7F x8 and
// a last one-byte group 40 7F, 74 bytes in all.
TEST(EmulatorTest, PacksEightForSevenByHand) {
  Bytes ffPacked;
  for (int g = 0; g < 9; ++g) ffPacked.insert(ffPacked.end(), 8, 0x7F);
  ffPacked.insert(ffPacked.end(), {0x40, 0x7F});
  EXPECT_EQ(pack8for7(repeat(0xFF, 64)), ffPacked);
  EXPECT_EQ(pack8for7(repeat(0x00, 64)), repeat(0x00, 74));
  EXPECT_EQ(pack8for7({0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86}), (Bytes{0x7F, 0, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(pack8for7({0x80}), (Bytes{0x40, 0x00}));
  EXPECT_EQ(pack8for7({0x01}), (Bytes{0x00, 0x01}));
  EXPECT_EQ(pack8for7({}), Bytes{});
  EXPECT_EQ(unpack8for7(ffPacked), repeat(0xFF, 64));
  EXPECT_EQ(unpack8for7({0x7F, 0, 1, 2, 3, 4, 5, 6}), (Bytes{0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86}));
  // 0xF0 has bit 7 set, so it cannot be a packed byte and the whole unpack is refused.
  EXPECT_EQ(unpack8for7({0x00, 0x05, 0xF0, 0x06}), std::nullopt);
}

// Each tag comes back once, with the value 1 plus the unit count, so even an empty ring answers 1.
TEST(EmulatorTest, TagCountsTheUnits) {
  for (int units : {0, 1, 3, 5}) {
    UnitRing ring(units);
    ring.feed({0xF0, 0x00, 0x20, 0x1C, 0x7F, 0x04, 0x02, 0x01, 0xF7});
    EXPECT_EQ(ring.takeReply(), (Bytes{0xF0, 0x00, 0x20, 0x1C, 0x7F, 0x04, 0x02, static_cast<std::uint8_t>(1 + units), 0xF7}));
    EXPECT_EQ(ring.takeReply(), std::nullopt);
  }
  UnitRing ring(5);
  // The override replaces the counted value at byte 7 whatever the ring holds.
  ring.setReturnedTagValue(7);
  ring.feed({0xF0, 0x00, 0x20, 0x1C, 0x7F, 0x04, 0x02, 0x01, 0xF7});
  EXPECT_EQ(ring.takeReply()->at(7), 7);
}

TEST(EmulatorTest, AnswersIdentityAndProgramRequests) {
  UnitRing ring(3);
  ring.unit(2).guardWord = 0x55;
  ring.feed({0xF0, 0x7E, 0x02, 0x06, 0x01, 0xF7});
  // Bytes 10 to 14 carry the version and date numbers and byte 20 the guard word set above.
  EXPECT_EQ(ring.takeReply(), (Bytes{0xF0, 0x7E, 0x02, 0x06, 0x02, 0x00, 0x20, 0x1C, 0x01, 0x00, 2, 1, 11, 3, 15, 0, 0,
                                     0, 0, 0, 0x55, 0xF7}));
  Bytes image(256);
  for (int i = 0; i < 256; ++i) image[i] = static_cast<std::uint8_t>(255 - i);
  ring.setBlock(3, image);
  ring.feed({0xF0, 0x00, 0x20, 0x1C, 0x03, 0x04, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00, 0x02, 0xF7});
  // Addresses are 64 * k split into 7-bit bytes, low byte first: 128 gives 00 01 00 and 192 gives
  // 40 01 00.
  const Bytes addresses[] = {{0, 0, 0}, {0x40, 0, 0}, {0, 1, 0}, {0x40, 1, 0}};
  for (int k = 0; k < 4; ++k) {
    auto r = ring.takeReply();
    ASSERT_TRUE(r);
    // 86 bytes: the 11-byte header and address, 74 packed bytes, and F7.
    ASSERT_EQ(r->size(), 86u);
    EXPECT_EQ(Bytes(r->begin(), r->begin() + 8), (Bytes{0xF0, 0x00, 0x20, 0x1C, 0x03, 0x04, 0x01, 0x04}));
    EXPECT_EQ(Bytes(r->begin() + 8, r->begin() + 11), addresses[k]);
    EXPECT_EQ(unpack8for7(Bytes(r->begin() + 11, r->end() - 1)), Bytes(image.begin() + 64 * k, image.begin() + 64 * k + 64));
    EXPECT_EQ(r->back(), 0xF7);
  }
  // First group by hand: bytes FF FE FD FC FB FA F9 -> 7F 7F 7E 7D 7C 7B 7A 79.
  EXPECT_EQ(Bytes(ring.delivered()[1].begin() + 11, ring.delivered()[1].begin() + 19),
            (Bytes{0x7F, 0x7F, 0x7E, 0x7D, 0x7C, 0x7B, 0x7A, 0x79}));
  EXPECT_EQ(ring.takeReply(), std::nullopt);

  // A unit told to answer with slices 2, 0, 2 and to name unit 1 in byte 4.
  ring.unit(3).sliceOrder = {2, 0, 2};
  // Byte 4 then names unit 1 even though unit 3 answers, and slice 2 is sent twice.
  ring.unit(3).responseDevice = 1;
  ring.feed({0xF0, 0x00, 0x20, 0x1C, 0x03, 0x04, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00, 0x02, 0xF7});
  for (int k : {2, 0, 2}) {
    auto r = ring.takeReply();
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)[4], 0x01);
    EXPECT_EQ(Bytes(r->begin() + 8, r->begin() + 11), addresses[k]);
    EXPECT_EQ(unpack8for7(Bytes(r->begin() + 11, r->end() - 1)), Bytes(image.begin() + 64 * k, image.begin() + 64 * k + 64));
  }
  EXPECT_EQ(ring.takeReply(), std::nullopt);
}

TEST(EmulatorTest, StoresUpdatesAndCountsReboots) {
  UnitRing ring(2);
  Bytes update = {0xF0, 0x00, 0x20, 0x1C, 0x02, 0x04, 0x01, 0x08, 0x00, 0x00, 0x40, 0x01, 0x00, 0x4A};
  Bytes packed = pack8for7(repeat(0xA5, 64));
  update.insert(update.end(), packed.begin(), packed.end());
  update.push_back(0xF7);
  // 89 bytes: the 14-byte header, 74 packed bytes, and F7.
  ASSERT_EQ(update.size(), 89u);
  ring.feed(update);
  EXPECT_EQ(ring.unit(2).updatesStored, 1);
  const Bytes block = ring.block(2);
  EXPECT_EQ(Bytes(block.begin() + 192, block.end()), repeat(0xA5, 64));  // address 40 01 00 = 192
  Bytes bad = update;
  // Byte 20 is a packed byte; setting bit 7 makes it invalid. Erasing it instead leaves 73 packed
  // bytes. Both updates are refused.
  bad[20] = 0x90;
  ring.feed(bad);
  bad = update;
  bad.erase(bad.begin() + 20);
  ring.feed(bad);
  EXPECT_EQ(ring.unit(2).updatesRefused, 2);

  // Unit 1 gets both reboots, unit 2 only the 7F one, so 7F reaches every unit and 01 only unit 1.
  ring.feed({0xF0, 0x00, 0x20, 0x1C, 0x7F, 0x04, 0x01, 0x20, 0xF7});
  ring.feed({0xF0, 0x00, 0x20, 0x1C, 0x01, 0x04, 0x01, 0x20, 0xF7});
  EXPECT_EQ(ring.unit(1).reboots, 2);
  EXPECT_EQ(ring.unit(2).reboots, 1);
  EXPECT_EQ(ring.takeReply(), std::nullopt);  // consumed, nothing comes back
  // No unit 4 in this ring: the message passes every unit and comes back.
  const Bytes stray = {0xF0, 0x00, 0x20, 0x1C, 0x04, 0x04, 0x01, 0x20, 0xF7};
  ring.feed(stray);
  EXPECT_EQ(ring.takeReply(), stray);
}

TEST(EmulatorTest, MisbehavesOnRequest) {
  UnitRing ring(2);
  const Bytes request1 = {0xF0, 0x7E, 0x01, 0x06, 0x01, 0xF7};
  // The faults act one per request, in the order they are added.
  ring.addFault({ReplyKind::Identity, Misbehaviour::Drop, 1, 1});
  ring.addFault({ReplyKind::Identity, Misbehaviour::Late, 1, 1, 5});
  ring.addFault({ReplyKind::Identity, Misbehaviour::Truncate, 1, 1, 0, 6});
  ring.addFault({ReplyKind::Identity, Misbehaviour::Garble, 1, 1, 0, 0, 10, 0x92});
  ring.feed(request1);
  EXPECT_EQ(ring.pendingReplies(), 0u);  // dropped
  ring.feed(request1);
  EXPECT_EQ(ring.takeReply(), std::nullopt);  // late
  ring.advance(5);
  EXPECT_EQ(ring.takeReply()->size(), 22u);
  ring.feed(request1);
  // Truncating keeps the first six bytes and closes them with F7.
  EXPECT_EQ(ring.takeReply(), (Bytes{0xF0, 0x7E, 0x01, 0x06, 0x02, 0x00, 0xF7}));
  ring.feed(request1);
  EXPECT_EQ(ring.takeReply()->at(10), 0x92);
  ring.feed(request1);
  // Byte 10 then holds the major version 2 again. The count includes the dropped request.
  EXPECT_EQ(ring.takeReply()->at(10), 2);  // faults used up
  EXPECT_EQ(ring.unit(1).identityRequests, 5);
}

}  // namespace
}  // namespace rvq::emu
