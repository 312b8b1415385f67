// The sanitizer build's runtime options against what the test programs do at exit: the leak
// check stops every thread still running and scans its stack and thread-local blocks.
//
// The C library allocates a dlopen'd module's thread-local block with malloc on the thread's
// first access. When that block starts 16 bytes into a page, the sanitizer runtime of gcc 12
// takes the allocator's own chunk header in front of it for an older C library's block header,
// reads a bogus block address from it, and the leak check then dies scanning it ("Tracer caught
// signal 11 ... LeakSanitizer has encountered a fatal error"). Which block lands there depends on
// the heap, so the test suite failed at random; this test makes it happen on purpose.
#include <QProcess>
#include <QtTest>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <thread>
#include <unistd.h>

namespace {

using BlockFn = void* (*)();

// What the latest thread found: 0 not yet, 1 its block elsewhere, 2 its block 16 bytes into a
// page (that thread then stays).
std::atomic<int> found{0};

// Keeps one thread alive whose module block starts 16 bytes into a page and returns while it
// waits, so that the leak check at exit meets it. 0 when such a thread was left; 2 or 3 when
// the module or such a block could not be had.
int parkThreadWithPageBlock() {
    void* module = dlopen(VOSTRALO_TLS_MODULE, RTLD_NOW | RTLD_LOCAL);
    if (!module)
        return 2;
    const auto block = reinterpret_cast<BlockFn>(dlsym(module, "vostralo_tls_block"));
    if (!block)
        return 2;
    for (int attempt = 0; attempt < 20000; ++attempt) {
        found.store(0);
        std::thread thread([block] {
            const bool atPageStart = reinterpret_cast<std::uintptr_t>(block()) % 4096 == 16;
            found.store(atPageStart ? 2 : 1);
            found.notify_one();
            while (atPageStart)
                pause(); // until the process ends
        });
        found.wait(0);
        if (found.load() == 2) {
            thread.detach();
            return 0;
        }
        thread.join();
    }
    return 3;
}

void* volatile lost = nullptr;

[[gnu::noinline]] void allocate() {
    lost = std::malloc(4321);
}

[[gnu::noinline]] void forget() {
    lost = nullptr;
}

// The child's part, by name; its exit code, and what the leak check at exit adds.
int runChild(const char* mode) {
    if (std::strcmp(mode, "page-block") == 0)
        return parkThreadWithPageBlock();
    if (std::strcmp(mode, "leak") == 0) {
        allocate();
        forget();
        return 0;
    }
    return 2;
}

} // namespace

class tst_LeakCheckThreads : public QObject {
    Q_OBJECT
private slots:
    void leakCheckAtExit_data();
    void leakCheckAtExit();
};

void tst_LeakCheckThreads::leakCheckAtExit_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("leakReported");
    // The crash itself.
    QTest::newRow("thread block 16 bytes into a page") << "page-block" << false;
    // The options must not hide real leaks.
    QTest::newRow("memory nothing holds") << "leak" << true;
}

void tst_LeakCheckThreads::leakCheckAtExit() {
    QFETCH(QString, mode);
    QFETCH(bool, leakReported);
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), mode});
    QVERIFY(child.waitForStarted());
    QVERIFY(child.waitForFinished(120000)); // ends by itself; the bound is only against a hang
    const QString err = QString::fromLocal8Bit(child.readAllStandardError());
    const QString what = QStringLiteral("exit %1\n%2").arg(child.exitCode()).arg(err);
    QVERIFY2(child.exitStatus() == QProcess::NormalExit, qPrintable(what));
    QVERIFY2(!err.contains(QLatin1String("fatal error")), qPrintable(what));
    if (leakReported) {
        QVERIFY2(child.exitCode() != 0, qPrintable(what));
        QVERIFY2(err.contains(QLatin1String("Direct leak of 4321 byte(s) in 1 object(s)")),
                 qPrintable(what));
    } else {
        QVERIFY2(child.exitCode() == 0 && err.isEmpty(), qPrintable(what));
    }
}

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--child") == 0)
        return runChild(argv[2]);
    QCoreApplication app(argc, argv);
    tst_LeakCheckThreads test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_LeakCheckThreads.moc"
