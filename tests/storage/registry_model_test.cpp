// Seeded random sequences of storage operations, applied to the storage over
// fake partitions and to a plain model (per pair: name, references, dropped),
// compared after every step. A failure names the seed and the step, which is
// the shortest failing prefix since every step is checked.
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "../utils/temp_dir.h"
#include "fake_partition.h"
#include "utils/exceptions.h"

namespace {

namespace fs = std::filesystem;
using velmora::partition_id_t;
using velmora::table_id_t;
using velmora::test::fake_partition;
using velmora::test::fake_partition_control;
using velmora::test::fake_storage;

struct model_partition {
    std::string name;
    size_t refs = 0;
    bool dropped = false;
};

class model_run {
public:
    explicit model_run(unsigned seed) : random(seed) {}

    // Runs `steps` operations; stops at the first step where the storage and
    // the model disagree and returns its number, or 0 when all agree.
    int run(int steps) {
        for (int step = 1; step <= steps; ++step) {
            apply_one();
            if (!agrees()) {
                return step;
            }
        }
        release_all();
        return agrees() ? 0 : steps + 1;
    }

    std::string last;  // the last operation, for the failure message

private:
    using key = std::pair<int, int>;

    void apply_one() {
        const int t = static_cast<int>(random() % 2);
        const int p = static_cast<int>(random() % 3);
        const key k{t, p};
        const bool fail = random() % 8 == 0;
        control.on_open = fail ? hook_that_fails() : nullptr;
        control.on_create = fail ? hook_that_fails() : nullptr;
        switch (random() % 8) {
            case 0:
            case 1: {
                const std::string name = "n" + std::to_string(random() % 100);
                last = "create " + describe(k) + (fail ? " failing" : "");
                const bool registered = model.count(k) != 0;
                fake_partition* got = nullptr;
                bool threw = false;
                try {
                    got = storage->create_table_partition(name, table_id_t(t), partition_id_t(p), schema);
                } catch (const errors::error&) {
                    threw = true;
                }
                expect_agree(threw, !registered && fail);
                expect_agree(got != nullptr, !registered && !fail);
                if (got != nullptr) {
                    model[k] = {name, 1, false};
                    handles.emplace_back(k, got);
                }
                break;
            }
            case 2:
            case 3: {
                last = "get " + describe(k) + (fail ? " failing" : "");
                const auto it = model.find(k);
                const bool must_open = it != model.end() && it->second.refs == 0;
                fake_partition* got = nullptr;
                bool threw = false;
                try {
                    got = storage->get_table_partition(table_id_t(t), partition_id_t(p));
                } catch (const errors::error&) {
                    threw = true;
                }
                expect_agree(threw, must_open && fail);
                expect_agree(got != nullptr, it != model.end() && !(must_open && fail));
                if (got != nullptr) {
                    ++it->second.refs;
                    handles.emplace_back(k, got);
                }
                break;
            }
            case 4: {
                last = "drop " + describe(k) + (fail ? " failing" : "");
                const auto it = model.find(k);
                const bool must_open = it != model.end() && it->second.refs == 0;
                bool threw = false;
                try {
                    storage->drop_table_partition(table_id_t(t), partition_id_t(p));
                } catch (const errors::error&) {
                    threw = true;
                }
                expect_agree(threw, must_open && fail);
                if (it != model.end() && !threw) {
                    it->second.dropped = true;
                    forget_if_unused(k);
                }
                break;
            }
            case 5:
                last = "drop table " + std::to_string(t);
                control.on_open = nullptr;
                storage->drop_table(table_id_t(t));
                for (auto& [mk, m] : model) {
                    if (mk.first == t) {
                        m.dropped = true;
                    }
                }
                for (int q = 0; q < 3; ++q) {
                    forget_if_unused({t, q});
                }
                break;
            case 6:
                if (!handles.empty()) {
                    const size_t i = random() % handles.size();
                    last = "release " + describe(handles[i].first);
                    handles[i].second->release();
                    --model[handles[i].first].refs;
                    forget_if_unused(handles[i].first);
                    handles.erase(handles.begin() + static_cast<std::ptrdiff_t>(i));
                }
                break;
            default:
                last = "reopen";
                control.on_open = nullptr;
                release_all();
                storage = std::make_unique<fake_storage>(root);
        }
    }

    void release_all() {
        for (auto& [k, partition] : handles) {
            partition->release();
            --model[k].refs;
            forget_if_unused(k);
        }
        handles.clear();
    }

    void forget_if_unused(const key& k) {
        const auto it = model.find(k);
        if (it != model.end() && it->second.dropped && it->second.refs == 0) {
            model.erase(it);
        }
    }

    bool agrees() {
        if (!consistent) {
            return false;
        }
        const auto& reg = storage->get_registry();
        std::vector<std::string> listed;
        for (const auto& info : reg->collect_partition_info()) {
            listed.push_back(describe({info.table_id.id(), info.part_id.id()}) + " " + info.name);
        }
        std::vector<std::string> expected;
        for (const auto& [k, m] : model) {
            if (!m.dropped) {
                expected.push_back(describe(k) + " " + m.name);
            }
        }
        EXPECT_EQ(listed, expected) << "after " << last;
        bool same = listed == expected;
        for (int t = 0; t < 2; ++t) {
            for (int p = 0; p < 3; ++p) {
                const auto it = model.find({t, p});
                const size_t refs = it == model.end() ? 0 : it->second.refs;
                const fs::path dir = root / std::to_string(t) / std::to_string(p);
                same = same && reg->reference_count(table_id_t(t), partition_id_t(p)) == refs;
                // A partition is loaded exactly while references are held, and
                // its directory exists exactly while it is not dropped.
                same = same && control.live[dir.string()] == (refs > 0 ? 1 : 0);
                same = same && fs::exists(dir) == (it != model.end() && !it->second.dropped);
            }
        }
        return same && control.overlaps == 0;
    }

    void expect_agree(bool actual, bool expected) {
        if (actual != expected) {
            consistent = false;
        }
    }

    static fake_partition_control::hook hook_that_fails() {
        return [](const fs::path&) { throw errors::error("injected"); };
    }

    static std::string describe(const key& k) { return std::to_string(k.first) + "/" + std::to_string(k.second); }

    std::mt19937 random;
    fake_partition_control control;
    velmora::test::scoped_control installed{control};
    velmora::test::temp_dir dir;
    fs::path root = dir / "root";
    velmora::schema::descriptor schema;
    std::unique_ptr<fake_storage> storage = std::make_unique<fake_storage>(root);
    std::map<key, model_partition> model;
    std::vector<std::pair<key, fake_partition*>> handles;
    bool consistent = true;
};

TEST(registry_model, random_operations_agree_with_the_model) {
    for (unsigned seed = 1; seed <= 25; ++seed) {
        model_run run(seed);
        const int failed_at = run.run(120);
        EXPECT_EQ(failed_at, 0) << "seed " << seed << ": the first " << failed_at
                                << " steps fail, the last being " << run.last;
    }
}

}  // namespace
