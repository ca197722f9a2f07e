// Engine figures on the shipped word lists: load time, the memory the loaded
// lists hold and what the load leaves behind, bytes per packed node, and the
// cost of the analyses on the typing path. The memory of the whole program
// at rest is bench/program_memory.sh.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/NotificationCenter.h"
#include "core/Text.h"
#include "engine/BloomFilter.h"
#include "engine/DictionaryManager.h"
#include "engine/QwertyJcukenLayoutConverter.h"
#include "fakes/ManualScheduler.h"

namespace vextil {
namespace {

// The path is fixed at compile time from the source tree, so the benchmarks find the lists
// whatever folder they are started in.
const std::filesystem::path resources = std::filesystem::path(VEXTIL_SOURCE_DIR) / "resources";

// A user dictionary with nothing in it, so that every word the manager knows comes from the
// shipped lists. Reading succeeds with an empty list, while saving, adding and removing report
// failure and change nothing.
class NoUserWords final : public UserDictionaryProtocol {
public:
    std::vector<std::string> loadWords() const override { return {}; }
    Result<std::vector<std::string>> readWords() const override { return Result<std::vector<std::string>>::success({}); }
    Status<> saveWords(const std::vector<std::string>&) override { return Status<>::failure("read-only"); }
    Status<> addWord(std::string_view) override { return Status<>::failure("read-only"); }
    Status<> removeWord(std::string_view) override { return Status<>::failure("read-only"); }
    std::string normalize(std::string_view w) const override { return text::toLower(w); }
    bool isValid(std::string_view) const override { return false; }
    int64_t localTimestamp() const override { return 0; }
    std::string currentHash() const override { return {}; }
    // The words are dropped and the completion is not called, so nothing here may wait for it.
    void applyServerWords(std::vector<std::string>, int64_t, Completion, bool) override {}
};

// The scheduler and the center are declared before the manager because it is handed pointers to
// both. Members are destroyed in reverse order, so the manager goes first, while both still exist.
struct Engine {
    fakes::ManualScheduler scheduler;
    NotificationCenter center{&scheduler};
    std::unique_ptr<DictionaryManager> manager;

    // This only wires the manager up. The lists are read when the caller runs loadDictionaries(),
    // which lets the load benchmarks choose when that happens.
    Engine() {
        DictionaryManager::Dependencies deps;
        deps.userDictionary = std::make_shared<NoUserWords>();
        deps.scheduler = &scheduler;
        deps.center = &center;
        deps.resourceDirs = {resources};
        manager = std::make_unique<DictionaryManager>(deps);
    }
};

// Blank lines are skipped. A file that cannot be opened gives an empty vector and no error.
std::vector<std::string> readList(const std::string& name) {
    std::ifstream in(resources / "Dictionaries" / (name + ".txt"));
    std::vector<std::string> words;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) words.push_back(line);
    return words;
}

// The lists are loaded on the first call and kept until the process ends. The analysis benchmarks
// take this reference before their timed loops, so the load is not part of their figures.
Engine& loadedEngine() {
    static Engine engine = [] {
        Engine e;
        e.manager->loadDictionaries();
        return e;
    }();
    return engine;
}

// Every tenth word of both lists (they are sorted alphabetically).
std::vector<std::string> sampleWords(size_t perList) {
    std::vector<std::string> sample;
    for (const char* name : {"en", "ru"}) {
        auto words = readList(name);
        // The index moves in tens, hence the bound of perList * 10: with perList 500 it runs 0, 10
        // ... 4990, at most 500 words from the first 5,000 of each list.
        for (size_t i = 0; i < words.size() && i < perList * 10; i += 10) sample.push_back(words[i]);
    }
    return sample;
}

void BM_LoadShippedLists(benchmark::State& state) {
    size_t nodes = 0, bytes = 0;
    for (auto _ : state) {
        // Built inside the loop, so each iteration starts from an unloaded manager and its time
        // also includes tearing the engine down.
        Engine engine;
        engine.manager->loadDictionaries();
        nodes = engine.manager->staticNodeCount();
        bytes = engine.manager->staticMemoryBytes();
        // Without this check a load that found no lists would be reported as a very fast one.
        if (!engine.manager->baseListsAvailable()) state.SkipWithError("the shipped lists did not load");
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["nodes"] = static_cast<double>(nodes);
    state.counters["trie_MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["bytes_per_node"] = nodes ? static_cast<double>(bytes) / static_cast<double>(nodes) : 0;
    // Linux gives ru_maxrss in kilobytes, hence 1024, whereas trie_MB counts millions of bytes. It
    // is the peak of the whole process so far, not of this benchmark alone.
    state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_LoadShippedLists)->Unit(benchmark::kMillisecond)->Iterations(5);

// Anonymous memory of this process, from the kernel's own count.
double anonymousMB() {
    std::ifstream in("/proc/self/smaps_rollup");
    for (std::string key; in >> key;) {
        double kb = 0;
        in >> kb;
        if (key == "Anonymous:") return kb / 1024.0;
        in.ignore(1 << 10, '\n');
    }
    return 0;
}

// What a loaded manager holds (heap in use) and what the load leaves behind:
// heap freed but kept by the allocator, and anonymous pages beyond the held.
void BM_MemoryHeldAfterLoad(benchmark::State& state) {
    double heldMB = 0, keptFreeMB = 0, anonGrowthMB = 0, trieMB = 0;
    for (auto _ : state) {
        // Free pages left by earlier benchmarks go back to the system before the baseline is
        // taken.
        malloc_trim(0);
        const auto before = mallinfo2();
        const double anonBefore = anonymousMB();
        auto engine = std::make_unique<Engine>();
        engine->manager->loadDictionaries();
        const auto after = mallinfo2();
        // uordblks leaves out blocks the allocator mapped separately; those are in hblkhd, so both
        // are summed. If the first grows by 10,000,000 bytes and the second by 30,000,000, the
        // result is 40 MB.
        heldMB = static_cast<double>(after.uordblks + after.hblkhd - before.uordblks - before.hblkhd) / 1e6;
        keptFreeMB = static_cast<double>(after.fordblks) / 1e6;
        anonGrowthMB = anonymousMB() - anonBefore;
        trieMB = static_cast<double>(engine->manager->staticMemoryBytes()) / 1e6;
        // The engine must outlive the readings above, since they measure what a loaded manager
        // holds.
        engine.reset();
    }
    state.counters["held_MB"] = heldMB;
    state.counters["tries_MB"] = trieMB;
    state.counters["allocator_free_MB"] = keptFreeMB;
    state.counters["anon_growth_MB"] = anonGrowthMB;
}
BENCHMARK(BM_MemoryHeldAfterLoad)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_AnalyzePrefix(benchmark::State& state) {
    auto& engine = loadedEngine();
    std::vector<std::string> prefixes;
    for (const auto& w : sampleWords(500))
        if (text::characterCount(w) >= 4) prefixes.push_back(text::prefix(w, 3 + w.size() % 3));
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(engine.manager->analyzePrefix(prefixes[i]));
        if (++i == prefixes.size()) i = 0;
    }
}
BENCHMARK(BM_AnalyzePrefix);

void BM_AnalyzeWrongLayoutPrefix(benchmark::State& state) {
    auto& engine = loadedEngine();
    QwertyJcukenLayoutConverter converter;
    std::vector<std::string> typed;
    for (const auto& w : readList("ru"))
        if (typed.size() < 1000 && text::characterCount(w) >= 4) typed.push_back(converter.convert(text::prefix(w, 4), true));
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(engine.manager->analyzePrefix(typed[i]));
        if (++i == typed.size()) i = 0;
    }
}
BENCHMARK(BM_AnalyzeWrongLayoutPrefix);

void BM_CompleteWordHit(benchmark::State& state) {
    auto& engine = loadedEngine();
    auto words = sampleWords(500);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(engine.manager->analyzeCompleteWord(words[i]));
        if (++i == words.size()) i = 0;
    }
}
BENCHMARK(BM_CompleteWordHit);

// Absent words, split by whether the filter lets them through to the trie.
// A filter filled with the same list under the same process key has the
// manager's very bits, so the split is exact.
std::pair<std::vector<std::string>, std::vector<std::string>> absentWords() {
    // The size and rate must be the manager's own constants, because they determine the filter's
    // bits and so which absent words pass.
    BloomFilter filter(DictionaryManager::englishExpectedCount, DictionaryManager::falsePositiveRate);
    for (const auto& w : readList("en")) filter.insert(w);
    auto& engine = loadedEngine();
    std::vector<std::string> passed, refused;
    // A fixed seed gives the same sequence of candidate words in each run.
    std::mt19937 random(11);
    // The passed bucket decides how long this takes, as only false positives land in it: at a rate
    // of 1 in 100, 200 of them would need about 20,000 absent words.
    while (passed.size() < 200 || refused.size() < 1000) {
        std::string w;
        // Five to eight random letters, since random() % 4 is 0 to 3.
        for (int n = 5 + random() % 4; n > 0; --n) w += static_cast<char>('a' + random() % 26);
        if (engine.manager->analyzeCompleteWord(w) != PrefixAnalysis::None) continue;
        auto& bucket = filter.mightContain(w) ? passed : refused;
        // A bucket that is already full drops further words while the other one is still filling.
        if (bucket.size() < (&bucket == &passed ? 200u : 1000u)) bucket.push_back(w);
    }
    return {passed, refused};
}

void BM_CompleteWordMissPastFilter(benchmark::State& state) {
    auto& engine = loadedEngine();
    // Static, because the library may call this function several times while it settles the
    // iteration count, and the search for words is slow.
    static const auto words = absentWords().first;
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(engine.manager->analyzeCompleteWord(words[i]));
        if (++i == words.size()) i = 0;
    }
}
BENCHMARK(BM_CompleteWordMissPastFilter);

void BM_CompleteWordMissRefusedByFilter(benchmark::State& state) {
    auto& engine = loadedEngine();
    // This runs the search a second time and keeps the other half; the seed and the filter key are
    // the same, so the split is too.
    static const auto words = absentWords().second;
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(engine.manager->analyzeCompleteWord(words[i]));
        if (++i == words.size()) i = 0;
    }
}
BENCHMARK(BM_CompleteWordMissRefusedByFilter);

void BM_ConvertWord(benchmark::State& state) {
    QwertyJcukenLayoutConverter converter;
    for (auto _ : state) benchmark::DoNotOptimize(converter.convert("Ghbdtn", false));
}
BENCHMARK(BM_ConvertWord);

} // namespace
} // namespace vextil

// This expands to main(), so it has to stand outside the namespaces.
BENCHMARK_MAIN();
