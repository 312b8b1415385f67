/*
 * Puts a wait inside a table's trigger so a test can hold a statement partway through and look at
 * it. Install creates the generators, an exception and the trigger. The trigger records its row's
 * TERMINAL and IDSESSAO in G_GATE_T and G_GATE_S, then loops until G_GATE_GO is nonzero. A
 * MergeGate reads those generators over its connection: WaitHeld polls until G_GATE_FIRED moves,
 * Terminal and Session give what was recorded, and Open releases the trigger.
 */
#include "support/MergeGate.h"

#include "support/TestServer.h"

#include <thread>

// Only the first firing records its row and waits, since GEN_ID returns 1 just once; later firings
// pass through. GEN_ID(g, x - GEN_ID(g, 0)) sets g to x: with g at 7 and x at 3, it adds -4. A
// null column is stored as -1.
void MergeGate::Install(TIB_Connection& connection, const QString& table, const QString& event) {
    for (const char* name : {"G_GATE_GO", "G_GATE_FIRED", "G_GATE_T", "G_GATE_S"})
        TestServer::ExecuteStatement(connection, QStringLiteral("CREATE GENERATOR %1").arg(name));
    TestServer::ExecuteStatement(
        connection, QStringLiteral("CREATE EXCEPTION E_GATE_NOT_OPENED 'the test never opened "
                                   "the gate'"));
    // An event naming INSERT reads the row as NEW; any other event reads it as OLD.
    const QString row = event.contains(QLatin1String("INSERT"), Qt::CaseInsensitive)
                            ? QStringLiteral("NEW")
                            : QStringLiteral("OLD");
    // 'NOW' is read anew at every evaluation (CURRENT_TIMESTAMP stays at the statement's start).
    TestServer::ExecuteStatement(
        connection,
        QStringLiteral(
            "CREATE TRIGGER GATE_%1 FOR %1 %2 AS\n"
            "DECLARE I BIGINT;\n"
            "DECLARE T0 TIMESTAMP;\n"
            "BEGIN\n"
            "  IF (GEN_ID(G_GATE_FIRED, 1) = 1) THEN\n"
            "  BEGIN\n"
            "    I = GEN_ID(G_GATE_T, COALESCE(%3.TERMINAL, -1) - GEN_ID(G_GATE_T, 0));\n"
            "    I = GEN_ID(G_GATE_S, COALESCE(%3.IDSESSAO, -1) - GEN_ID(G_GATE_S, 0));\n"
            "    T0 = CAST('NOW' AS TIMESTAMP);\n"
            "    WHILE (GEN_ID(G_GATE_GO, 0) = 0) DO\n"
            "      IF (DATEDIFF(SECOND FROM T0 TO CAST('NOW' AS TIMESTAMP)) > %4) THEN\n"
            "        EXCEPTION E_GATE_NOT_OPENED;\n"
            "  END\n"
            "END")
            .arg(table, event, row)
            .arg(kHoldSeconds));
}

MergeGate::MergeGate(TIB_Connection& connection) : connection_(connection) {}

qint64 MergeGate::Generator(const char* name) const {
    return TestServer::Scalar(connection_,
                              QStringLiteral("SELECT GEN_ID(%1, 0) FROM RDB$DATABASE").arg(name))
        .toLongLong();
}

bool MergeGate::WaitHeld(std::chrono::milliseconds bound,
                         const std::function<bool()>& stillRunning) {
    const auto until = std::chrono::steady_clock::now() + bound;
    // Any firing counts, so a nonzero value means the trigger has at least reached its wait. The
    // stillRunning check stops the wait early once the gated work has ended.
    while (Fired() == 0) {
        if (std::chrono::steady_clock::now() > until || (stillRunning && !stillRunning()))
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

qint64 MergeGate::Terminal() const {
    return Generator("G_GATE_T");
}

qint64 MergeGate::Session() const {
    return Generator("G_GATE_S");
}

qint64 MergeGate::Fired() const {
    return Generator("G_GATE_FIRED");
}

// If this is not called within kHoldSeconds, the waiting trigger raises E_GATE_NOT_OPENED.
void MergeGate::Open() {
    TestServer::ExecuteStatement(connection_, QStringLiteral("SET GENERATOR G_GATE_GO TO 1"));
}
