#pragma once

#include "MergeModel.h"
#include "ShopFixture.h"

#include <random>

// One random shop state and a merge to run on it: sessions of several operators and days on
// several terminals (terminal 999 among them, with ids of earlier merges), rows of the six
// tables at those sessions, at no session, at the key the merge will give, or with half a key,
// cash-book entries around the day. The same seed, state index and generator value give the
// same state.
class RandomShopState {
public:
    RandomShopState(quint64 seed, int index, qint64 generator);

    const ShopSnapshot& State() const { return fixture_.State(); }
    const MergeModel::Input& Input() const { return input_; }

    // A number from the environment, or the fallback when the variable is not set.
    static quint64 EnvironmentNumber(const char* name, quint64 fallback);

private:
    int Below(int n) { return static_cast<int>(rng_() % static_cast<quint64>(n)); }
    bool Chance(int percent) { return Below(100) < percent; }
    QTime AnyTime();
    void Make();

    std::mt19937_64 rng_;
    qint64 generator_;
    qint64 collision_;
    ShopFixture fixture_;
    MergeModel::Input input_;
};
