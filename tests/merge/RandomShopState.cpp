#include "RandomShopState.h"

#include <QtGlobal>
#include <algorithm>

namespace {

QVariant I(qint64 v) {
    return ShopFixture::Int(v);
}

} // namespace

RandomShopState::RandomShopState(quint64 seed, int index, qint64 generator)
    : generator_(generator), collision_(generator + 10001) {
    std::seed_seq seq{static_cast<quint32>(seed), static_cast<quint32>(seed >> 32),
                      static_cast<quint32>(index)};
    rng_.seed(seq);
    Make();
}

QTime RandomShopState::AnyTime() {
    if (Chance(8))
        return QTime(0, 0);
    if (Chance(8))
        return QTime(23, 59, 59, 999);
    return QTime::fromMSecsSinceStartOfDay(Below(86400000));
}

void RandomShopState::Make() {
    const QDate day = QDate(2023, 1, 1).addDays(Below(800));
    const QDate days[3] = {day.addDays(-1), day, day.addDays(1)};
    const QVariant operators[6] = {I(1), I(2), I(3), I(1), I(0), QVariant()};

    // Sessions with unique keys. On terminal 999 the ids of earlier merges, never the one
    // this merge will give; elsewhere that id may well occur.
    struct Key {
        qint64 terminal, id;
        QVariant opened; // QDateTime or NULL
    };
    QList<Key> sessions;
    const int nSessions = Below(13);
    while (sessions.size() < nSessions) {
        const qint64 terminal = Chance(25) ? 999 : 1 + Below(4);
        qint64 id;
        if (terminal == 999)
            id = generator_ > 0 && Chance(70) ? 10001 + Below(static_cast<int>(generator_))
                                              : 1 + Below(9000);
        else // terminals number their sessions each on its own: the same ids recur
            id = Chance(10) ? collision_ : Chance(40) ? 1 + Below(30) : 1 + Below(40000);
        if (terminal == 999 && id == collision_)
            continue;
        const bool taken = std::any_of(sessions.cbegin(), sessions.cend(), [&](const Key& k) {
            return k.terminal == terminal && k.id == id;
        });
        if (taken)
            continue;
        const QVariant opened =
            Chance(8) ? QVariant() : QVariant(QDateTime(days[Below(3)], AnyTime()));
        fixture_.Session(terminal, id, opened.toDateTime(), operators[Below(6)]);
        sessions << Key{terminal, id, opened};
    }

    // Rows of the six tables: mostly at a session of the state, some at no session (among
    // them the key the merge will give), some with half a key.
    for (const QString& table : ShopSnapshot::RowTableNames()) {
        const int n = Below(16);
        for (int r = 0; r < n; ++r) {
            QVariant terminal, id;
            QDate base = days[Below(3)];
            const int where = Below(100);
            if (where < 75 && !sessions.isEmpty()) {
                const Key& k = sessions[Below(static_cast<int>(sessions.size()))];
                terminal = I(k.terminal);
                id = I(k.id);
                if (!k.opened.isNull())
                    base = k.opened.toDateTime().date();
            } else if (where < 85) {
                terminal = I(Chance(20) ? 999 : 1 + Below(4));
                id = I(Chance(50) ? 1 + Below(30) : 1 + Below(40000));
            } else if (where < 90) {
                terminal = I(999);
                id = I(collision_);
            } else if (where < 95) {
                id = I(1 + Below(40000));
            } else {
                terminal = I(1 + Below(4));
            }
            if (table != QLatin1String("CAIXA")) {
                fixture_.Row(table, terminal, id);
                continue;
            }
            // Cash-book entries of the session's day, some after midnight or the day
            // before, some without a date or a time.
            const int shift = Chance(15) ? 1 : Chance(5) ? -1 : 0;
            const QDate date = Chance(8) ? QDate() : base.addDays(shift);
            const QTime time = Chance(8) ? QTime() : AnyTime();
            fixture_.Caixa(terminal, id, date, time);
        }
    }

    // The merge: often the day and operator of one of the sessions, else any day and
    // operator around, sometimes a day or an operator without sessions.
    input_.date = Chance(90) ? days[Below(3)] : day.addDays(10);
    input_.operador = Chance(90) ? 1 + Below(3) : 4;
    if (!sessions.isEmpty() && Chance(50)) {
        const Key& k = sessions[Below(static_cast<int>(sessions.size()))];
        const QVariant& op = fixture_.State().Value(QStringLiteral("SESSAOCAIXA"),
                                                    ShopSnapshot::SessionKey(k.terminal, k.id),
                                                    QStringLiteral("OPERADOR"));
        if (!k.opened.isNull() && !op.isNull() && op.toLongLong() != 0) {
            input_.date = k.opened.toDateTime().date();
            input_.operador = op.toLongLong();
        }
    }
    const qint64 whole = Below(1000000);
    const int cents = Below(10000);
    input_.openingChange = Chance(5)    ? 0
                           : Chance(15) ? whole * 10000 + (cents / 100) * 100 + 50
                                        : whole * 10000 + cents;
}

quint64 RandomShopState::EnvironmentNumber(const char* name, quint64 fallback) {
    const QByteArray text = qgetenv(name);
    if (text.isEmpty())
        return fallback;
    bool ok = false;
    const quint64 value = text.toULongLong(&ok);
    if (!ok)
        qFatal("%s is not a number: %s", name, text.constData());
    return value;
}
