// The DOS memory arena over the chain of memory control blocks in machine
// memory: allocation within the configured conventional memory, failures
// with the largest block, free and resize, a chain that stays walkable;
// and the DOS version the settings give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/dos_internal.h"
#include "platform/dos_services.h"
#include "platform/machine.h"
#include "tests/platform/guest_support.h"
#include "tests/test_support.h"

namespace {

constexpr uint16_t kBlock = 4000;   // paragraphs: 64,000 bytes, one screen's worth

MachineSettings withMemory(uint16_t memoryKb, uint16_t residentKb = 0) {
    MachineSettings s;
    s.memoryKb = memoryKb;
    s.residentKb = residentKb;
    return s;
}

uint16_t topOfMemory(const Machine& m) { return uint16_t(m.settings.memoryKb * 64u); }

struct Block {
    uint16_t segment;     // the control block's own paragraph
    uint8_t kind;
    uint16_t owner;
    uint16_t paragraphs;
};

// Walks the chain from the first control block as a program would: every
// block 'M' or 'Z', each following the one before, the last ending exactly
// at the top of conventional memory.
::testing::AssertionResult walkChain(const Machine& m, std::vector<Block>* blocks = nullptr) {
    const uint16_t top = topOfMemory(m);
    uint32_t seg = kFirstMcbSegment;
    std::vector<Block> found;
    for (;;) {
        if (seg >= top) return ::testing::AssertionFailure() << "block at " << std::hex << seg << " past the top";
        uint32_t a = linearAddress(uint16_t(seg), 0);
        Block b{uint16_t(seg), m.read8(a + mcb::kind), m.read16(a + mcb::owner), m.read16(a + mcb::paragraphs)};
        if (b.kind != 'M' && b.kind != 'Z')
            return ::testing::AssertionFailure() << "block at " << std::hex << seg << " has kind " << int(b.kind);
        found.push_back(b);
        seg += 1u + b.paragraphs;
        if (b.kind == 'Z') break;
        if (found.size() > 4096) return ::testing::AssertionFailure() << "the chain does not end";
    }
    if (seg != top)
        return ::testing::AssertionFailure() << "the chain ends at " << std::hex << seg << ", memory at " << top;
    if (blocks) *blocks = found;
    return ::testing::AssertionSuccess();
}

Block blockOf(const Machine& m, uint16_t memorySegment) {
    uint32_t a = linearAddress(uint16_t(memorySegment - 1), 0);
    return {uint16_t(memorySegment - 1), m.read8(a + mcb::kind), m.read16(a + mcb::owner),
            m.read16(a + mcb::paragraphs)};
}

uint16_t largestFreeBlock(const Machine& m) {
    std::vector<Block> blocks;
    EXPECT_TRUE(walkChain(m, &blocks));
    uint16_t best = 0;
    for (const Block& b : blocks)
        if (b.owner == 0) best = std::max(best, b.paragraphs);
    return best;
}

// Takes every paragraph there is in one block.
uint16_t allocateEverything() {
    DosResult probe = dosAllocate(0xFFFF);
    EXPECT_TRUE(probe.carry);
    DosResult all = dosAllocate(probe.bx);
    EXPECT_FALSE(all.carry);
    return all.ax;
}

// ---------------------------------------------------------------- allocate

TEST(memory_arena, allocationsLieInsideConventionalMemory) {
    constexpr uint16_t MEMORY_KB[] = {640, 512, 128};
    constexpr uint16_t kSize = 1000;
    for (uint16_t kb : MEMORY_KB) {
        ActiveMachine a(withMemory(kb));
        const uint16_t top = topOfMemory(a.m);
        int count = 0;
        for (;;) {
            DosResult r = dosAllocate(kSize);
            if (r.carry) {
                EXPECT_EQ(r.ax, dosError::insufficientMemory);
                EXPECT_LT(r.bx, kSize);
                EXPECT_EQ(r.bx, largestFreeBlock(a.m)) << kb << " KB";
                break;
            }
            ++count;
            EXPECT_GT(r.ax, kFirstMcbSegment);
            EXPECT_LE(uint32_t(r.ax) + kSize, top) << kb << " KB";
            Block b = blockOf(a.m, r.ax);
            EXPECT_EQ(b.paragraphs, kSize);
            EXPECT_EQ(b.owner, dosGetPsp());
            ASSERT_TRUE(walkChain(a.m)) << kb << " KB, block " << count;
        }
        // The kernel's own few blocks cost at most one of ours.
        EXPECT_GE(count, (top - kFirstMcbSegment) / (kSize + 1) - 1) << kb << " KB";
    }
}

TEST(memory_arena, failureReportsTheLargestBlockWhichThenFits) {
    ActiveMachine a;
    DosResult r = dosAllocate(0xFFFF);
    ASSERT_TRUE(r.carry);
    EXPECT_EQ(r.ax, dosError::insufficientMemory);
    EXPECT_EQ(r.bx, largestFreeBlock(a.m));
    // The arena lies below the top of memory, past its first block.
    EXPECT_LT(r.bx, topOfMemory(a.m) - kFirstMcbSegment);
    EXPECT_GT(r.bx, topOfMemory(a.m) - kFirstMcbSegment - 100);

    DosResult all = dosAllocate(r.bx);
    ASSERT_FALSE(all.carry);
    EXPECT_EQ(uint32_t(all.ax) + r.bx, topOfMemory(a.m));
    EXPECT_EQ(blockOf(a.m, all.ax).kind, 'Z');
    DosResult none = dosAllocate(1);
    EXPECT_TRUE(none.carry);
    EXPECT_EQ(none.bx, largestFreeBlock(a.m));
    EXPECT_TRUE(walkChain(a.m));
}

struct FitCase {
    uint16_t memoryKb, residentKb;
    int fits;   // of four 4,000-paragraph blocks
};

TEST(memory_arena, fourScreenBuffersFitOnlyWithEnoughMemory) {
    constexpr FitCase CASES[] = {{640, 0, 4}, {288, 0, 4}, {272, 0, 3}, {256, 0, 3},
                                 {640, 400, 3}, {640, 300, 4}, {192, 0, 2}};
    for (const auto& c : CASES) {
        ActiveMachine a(withMemory(c.memoryKb, c.residentKb));
        for (int i = 0; i < 4; ++i) {
            DosResult r = dosAllocate(kBlock);
            EXPECT_EQ(r.carry, i >= c.fits) << c.memoryKb << " KB, " << c.residentKb << " KB resident, block " << i;
            if (r.carry) {
                EXPECT_EQ(r.ax, dosError::insufficientMemory);
                EXPECT_EQ(r.bx, largestFreeBlock(a.m));
            }
        }
        EXPECT_TRUE(walkChain(a.m));
    }
}

TEST(memory_arena, freedNeighboursJoinForALargerBlock) {
    ActiveMachine a;
    DosResult first = dosAllocate(kBlock);
    DosResult second = dosAllocate(kBlock);
    DosResult third = dosAllocate(kBlock);
    ASSERT_FALSE(first.carry || second.carry || third.carry);
    allocateEverything();

    ASSERT_TRUE(dosFree(first.ax).ok());
    ASSERT_TRUE(dosFree(second.ax).ok());
    // Two blocks and the control block between them.
    DosResult joined = dosAllocate(2 * kBlock + 1);
    ASSERT_FALSE(joined.carry);
    EXPECT_EQ(joined.ax, first.ax);
    Block kept = blockOf(a.m, third.ax);
    EXPECT_EQ(kept.paragraphs, kBlock);
    EXPECT_EQ(kept.owner, dosGetPsp());
    EXPECT_TRUE(walkChain(a.m));
}

TEST(memory_arena, freedBlockIsTakenAgainFirst) {
    ActiveMachine a;
    DosResult first = dosAllocate(kBlock);
    DosResult second = dosAllocate(kBlock);
    ASSERT_FALSE(first.carry || second.carry);
    ASSERT_TRUE(dosFree(first.ax).ok());
    EXPECT_EQ(blockOf(a.m, first.ax).owner, 0);
    DosResult again = dosAllocate(kBlock);
    ASSERT_FALSE(again.carry);
    EXPECT_EQ(again.ax, first.ax);
    EXPECT_TRUE(walkChain(a.m));
}

// ---------------------------------------------------------------- free

TEST(memory_arena, freeingWhatIsNoBlockGivesInvalidBlock) {
    ActiveMachine a;
    DosResult block = dosAllocate(kBlock);
    ASSERT_FALSE(block.carry);
    const uint16_t BAD[] = {0, kFirstMcbSegment, uint16_t(block.ax - 1), uint16_t(block.ax + 1),
                            uint16_t(block.ax + 100), 0xA000, 0xB800, 0xFFFF};
    for (uint16_t seg : BAD) {
        DosResult r = dosFree(seg);
        EXPECT_TRUE(r.carry) << std::hex << seg;
        EXPECT_EQ(r.ax, dosError::invalidBlock) << std::hex << seg;
        DosResult s = dosResizeBlock(seg, 10);
        EXPECT_TRUE(s.carry) << std::hex << seg;
        EXPECT_EQ(s.ax, dosError::invalidBlock) << std::hex << seg;
    }
    EXPECT_EQ(blockOf(a.m, block.ax).owner, dosGetPsp());
    EXPECT_TRUE(walkChain(a.m));
}

TEST(memory_arena, secondFreeOfABlockGivesInvalidBlock) {
    ActiveMachine a;
    DosResult block = dosAllocate(kBlock);
    ASSERT_FALSE(block.carry);
    EXPECT_TRUE(dosFree(block.ax).ok());
    DosResult again = dosFree(block.ax);
    EXPECT_TRUE(again.carry);
    EXPECT_EQ(again.ax, dosError::invalidBlock);
    DosResult resize = dosResizeBlock(block.ax, 10);
    EXPECT_TRUE(resize.carry);
    EXPECT_EQ(resize.ax, dosError::invalidBlock);
    EXPECT_TRUE(walkChain(a.m));
}

// ---------------------------------------------------------------- resize

TEST(memory_arena, shrinkingFreesMemoryForTheNextAllocation) {
    ActiveMachine a;
    uint16_t all = allocateEverything();
    ASSERT_TRUE(dosAllocate(kBlock).carry);

    ASSERT_TRUE(dosResizeBlock(all, 1000).ok());
    EXPECT_EQ(blockOf(a.m, all).paragraphs, 1000);
    EXPECT_TRUE(walkChain(a.m));
    DosResult next = dosAllocate(kBlock);
    ASSERT_FALSE(next.carry);
    EXPECT_EQ(next.ax, all + 1000 + 1);
    EXPECT_TRUE(walkChain(a.m));
}

TEST(memory_arena, shrinkingJoinsTheFreedTailWithTheFreeBlockAfter) {
    ActiveMachine a;
    DosResult first = dosAllocate(kBlock);
    DosResult second = dosAllocate(kBlock);
    ASSERT_FALSE(first.carry || second.carry);
    allocateEverything();
    ASSERT_TRUE(dosFree(second.ax).ok());

    ASSERT_TRUE(dosResizeBlock(first.ax, 1000).ok());
    DosResult joined = dosAllocate(kBlock + kBlock - 1000);
    ASSERT_FALSE(joined.carry);
    EXPECT_EQ(joined.ax, first.ax + 1000 + 1);
    EXPECT_TRUE(walkChain(a.m));
}

TEST(memory_arena, growingTakesTheFreeBlockThatFollows) {
    ActiveMachine a;
    DosResult first = dosAllocate(kBlock);
    DosResult second = dosAllocate(kBlock);
    DosResult third = dosAllocate(kBlock);
    ASSERT_FALSE(first.carry || second.carry || third.carry);
    ASSERT_TRUE(dosFree(second.ax).ok());

    // Part of the free block: the rest stays free behind the grown block.
    ASSERT_TRUE(dosResizeBlock(first.ax, kBlock + 1500).ok());
    EXPECT_EQ(blockOf(a.m, first.ax).paragraphs, kBlock + 1500);
    std::vector<Block> blocks;
    ASSERT_TRUE(walkChain(a.m, &blocks));
    Block rest = blockOf(a.m, uint16_t(first.ax + kBlock + 1500 + 1));
    EXPECT_EQ(rest.owner, 0);
    EXPECT_EQ(rest.paragraphs, 2 * kBlock + 1 - (kBlock + 1500) - 1);

    // All of it: the control block between goes too.
    ASSERT_TRUE(dosResizeBlock(first.ax, 2 * kBlock + 1).ok());
    EXPECT_EQ(blockOf(a.m, first.ax).paragraphs, 2 * kBlock + 1);
    Block kept = blockOf(a.m, third.ax);
    EXPECT_EQ(kept.paragraphs, kBlock);
    EXPECT_EQ(kept.owner, dosGetPsp());
    EXPECT_TRUE(walkChain(a.m));
}

TEST(memory_arena, growingIntoTheFreeTailMakesTheBlockTheLast) {
    ActiveMachine a;
    DosResult block = dosAllocate(kBlock);
    ASSERT_FALSE(block.carry);
    DosResult probe = dosResizeBlock(block.ax, 0xFFFF);
    ASSERT_TRUE(probe.carry);
    EXPECT_EQ(uint32_t(block.ax) + probe.bx, topOfMemory(a.m));

    ASSERT_TRUE(dosResizeBlock(block.ax, probe.bx).ok());
    EXPECT_EQ(blockOf(a.m, block.ax).kind, 'Z');
    EXPECT_TRUE(walkChain(a.m));
    EXPECT_TRUE(dosAllocate(1).carry);
}

TEST(memory_arena, growingBeyondReportsTheMostThisBlockCanHave) {
    ActiveMachine a;
    DosResult first = dosAllocate(kBlock);
    DosResult second = dosAllocate(kBlock);
    DosResult third = dosAllocate(kBlock);
    ASSERT_FALSE(first.carry || second.carry || third.carry);
    ASSERT_TRUE(dosFree(second.ax).ok());

    DosResult r = dosResizeBlock(first.ax, 2 * kBlock + 2);
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.ax, dosError::insufficientMemory);
    EXPECT_EQ(r.bx, 2 * kBlock + 1);
    EXPECT_EQ(blockOf(a.m, third.ax).owner, dosGetPsp());
    EXPECT_TRUE(walkChain(a.m));
    EXPECT_TRUE(dosResizeBlock(first.ax, r.bx).ok());
    EXPECT_TRUE(walkChain(a.m));
}

TEST(memory_arena, growingABlockWithAUsedNeighbourFails) {
    ActiveMachine a;
    DosResult first = dosAllocate(kBlock);
    DosResult second = dosAllocate(kBlock);
    ASSERT_FALSE(first.carry || second.carry);
    DosResult r = dosResizeBlock(first.ax, kBlock + 1);
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.ax, dosError::insufficientMemory);
    EXPECT_EQ(r.bx, kBlock);
    EXPECT_EQ(blockOf(a.m, first.ax).paragraphs, kBlock);
    EXPECT_TRUE(walkChain(a.m));
}

TEST(memory_arena, lastBlockCannotGrowPastTheTopOfMemory) {
    ActiveMachine a;
    uint16_t all = allocateEverything();
    uint16_t size = blockOf(a.m, all).paragraphs;
    DosResult r = dosResizeBlock(all, uint16_t(size + 1));
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.ax, dosError::insufficientMemory);
    EXPECT_EQ(r.bx, size);
    EXPECT_TRUE(walkChain(a.m));
}

// ---------------------------------------------------------------- INT 21h

TEST(memory_arena, memoryFunctionsThroughTheInterruptEntry) {
    ActiveMachine a;
    CpuRegisters r;
    r.ax = 0x4800;
    r.bx = 0xFFFF;
    dosInterrupt(r);
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.ax, dosError::insufficientMemory);
    EXPECT_EQ(r.bx, largestFreeBlock(a.m));

    r = {};
    r.ax = 0x4800;
    r.bx = kBlock;
    dosInterrupt(r);
    ASSERT_FALSE(r.carry);
    const uint16_t block = r.ax;
    EXPECT_EQ(blockOf(a.m, block).paragraphs, kBlock);

    r = {};
    r.ax = 0x4A00;
    r.es = block;
    r.bx = 0xFFFF;
    dosInterrupt(r);
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.ax, dosError::insufficientMemory);
    EXPECT_EQ(r.bx, largestFreeBlock(a.m) + kBlock + 1);

    r = {};
    r.ax = 0x4900;
    r.es = block;
    dosInterrupt(r);
    EXPECT_FALSE(r.carry);
    r = {};
    r.ax = 0x4900;
    r.es = block;
    dosInterrupt(r);
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.ax, dosError::invalidBlock);
    EXPECT_TRUE(walkChain(a.m));
}

// ---------------------------------------------------------------- version

struct VersionCase {
    uint8_t major, minor;
};

TEST(memory_arena, versionFollowsTheSettings) {
    constexpr VersionCase CASES[] = {{6, 22}, {5, 0}, {3, 30}, {7, 10}, {2, 11}};
    for (const auto& c : CASES) {
        MachineSettings s;
        s.dosMajor = c.major;
        s.dosMinor = c.minor;
        ActiveMachine a(s);
        DosVersion v = dosGetVersion();
        EXPECT_EQ(v.major, c.major);
        EXPECT_EQ(v.minor, c.minor);
        CpuRegisters r;
        r.ax = 0x3000;
        dosInterrupt(r);
        EXPECT_EQ(r.al(), c.major);
        EXPECT_EQ(r.ah(), c.minor);
    }
}

}  // namespace

// A guest's 4Ah that succeeds: AX is the block's segment, ES, as DOSBox gives it.
TEST(memory_arena, resizeGivesTheBlocksSegmentInAx) {
    GuestRun g;
    assembleCom(g.drive, "PROG.COM", R"(
        push cs
        pop es
        mov bx, 1000h
        mov ax, 0A1A2h
        mov ah, 4Ah
        int 21h
        mov [0E000h], ax
        mov [0E002h], es
        xor ah, ah
        int 16h
        mov ax, 4C00h
        int 21h
)");
    Session& s = g.start("PROG.COM");
    ASSERT_FALSE(s.ended()) << s.failure();
    Machine& m = s.machine();
    uint16_t psp = m.dos.currentPsp;
    EXPECT_EQ(m.read16(linearAddress(psp, 0xE000)), psp);
    EXPECT_EQ(m.read16(linearAddress(psp, 0xE002)), psp);
}
