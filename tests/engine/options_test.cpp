// The tuning build's options: one spin per tunable search parameter, whose
// setting moves the parameter. The declaration is checked here on a table of
// parameters of the test's own; the tuning build (-DTARVIX_TUNE=ON), whose
// SEARCH_PARAMS are writable, also checks that it lists them.
#include "engine/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chess/position/fen.h"
#include "engine/engine_state.h"
#include "engine/search/params.h"
#include "engine/search/search.h"

namespace tarvix {
namespace {

TEST(TunableOptions, OneSpinPerParameterThatSetsItsField) {
    SearchParams params;
    OptionSet set;
    add_tunable_options(set, params);
    ASSERT_EQ(set.all().size(), std::size(TUNABLES));
    auto state = EngineState::create(Fen::parse(START_FEN).value());
    for (const Tunable& t : TUNABLES) {
        const EngineOption* o = set.find(t.name);
        ASSERT_TRUE(o) << t.name;
        EXPECT_EQ(o->type, EngineOption::Type::Spin) << t.name;
        EXPECT_EQ(o->default_value.number, params.*t.field) << t.name;
        EXPECT_EQ(t.value, params.*t.field) << t.name;
        EXPECT_EQ(o->min, t.min) << t.name;
        EXPECT_EQ(o->max, t.max) << t.name;
        EXPECT_LE(t.min, params.*t.field) << t.name;
        EXPECT_GE(t.max, params.*t.field) << t.name;
        // A value beyond the bounds is clamped, and the field follows.
        const auto value = parse_option_value(*o, std::to_string(t.max + 1));
        ASSERT_TRUE(value.ok()) << t.name;
        ASSERT_TRUE(o->on_change(*state, *o, value.value()).ok()) << t.name;
        EXPECT_EQ(params.*t.field, t.max) << t.name;
    }
}

#ifdef TARVIX_TUNE
// The tuning build lists every tunable parameter after the engine's options,
// and setting one moves SEARCH_PARAMS, and the reductions' table with the
// constants it is computed from.
TEST(TunableOptions, TheTuningBuildListsAndAppliesThem) {
    const OptionSet set = default_option_set();
    for (const Tunable& t : TUNABLES) EXPECT_TRUE(set.find(t.name)) << t.name;
    const EngineOption* base = set.find("lmr_base");
    ASSERT_TRUE(base);
    auto state = EngineState::create(Fen::parse(START_FEN).value());
    const uint8_t before = REDUCTIONS[1][20][20];
    ASSERT_TRUE(base->on_change(*state, *base, OptionValue{base->max, {}}).ok());
    EXPECT_EQ(SEARCH_PARAMS.lmr_base, base->max);
    EXPECT_GT(REDUCTIONS[1][20][20], before);
    ASSERT_TRUE(base->on_change(*state, *base, base->default_value).ok());
    EXPECT_EQ(REDUCTIONS[1][20][20], before);
}

// The tunables the reductions' table declares it is computed from are
// exactly those that move it: each declared one changes the table at one of
// its bounds, and no other one changes it when the table is computed again.
TEST(TunableOptions, TheReductionsTableDependsOnTheTunablesThatSayIt) {
    const auto table = [] {
        return std::vector<uint8_t>(&REDUCTIONS[0][0][0], &REDUCTIONS[0][0][0] + sizeof REDUCTIONS);
    };
    const std::vector<uint8_t> defaults = table();
    for (const Tunable& t : TUNABLES) {
        bool moved = false;
        for (const int32_t value : {t.min, t.max}) {
            set_tunable(SEARCH_PARAMS, t, value);
            init_reductions();
            moved |= table() != defaults;
        }
        set_tunable(SEARCH_PARAMS, t, t.value);
        init_reductions();
        EXPECT_EQ(moved, t.refill == &init_reductions) << t.name;
        EXPECT_EQ(table(), defaults) << t.name;
    }
}
#endif

}  // namespace
}  // namespace tarvix
