// A second launch hands its file to the running window over loopback.
#include "fixture.h"

#include "app/main_window_probe.h"
#include "model/data_store.h"
#include "platform/ipc.h"
#include "support/scripted_prompts.h"

#include <QtTest>

#include <memory>

using namespace tmu;

class TestHandoff : public QObject {
    Q_OBJECT

    std::unique_ptr<Sandbox> sb;
    // Held for the whole test, so a question asked while the window is being destroyed is still
    // recorded and checked in cleanup.
    std::unique_ptr<ScriptedPrompts> sp;
    QPointer<TMUApp> w;
    std::unique_ptr<IpcServer> server;

    // The running instance: its window and its listener, wired as main wires them.
    void start_instance(const QString &startup_path)
    {
        w = new TMUApp(std::vector<ViewSpec> {});
        w->start(startup_path, {});
        // The listener's callback may run when the window is already gone. The guard then reads
        // null and the path is dropped.
        QPointer<TMUApp> guard(w);
        IpcServerOptions opt;
        // With port 0 the system picks a free port, so a real instance does not get in the way.
        // The tests ask the server for the number it got.
        opt.port = 0;
        server = start_ipc_server(queued_on(w,
                                      [guard](const QString &p) {
                                          if (guard)
                                              guard->open_from_ipc(p);
                                      }),
            opt);
        QVERIFY(server->is_listening());
    }

private slots:
    void init()
    {
        sb = std::make_unique<Sandbox>();
        sp = std::make_unique<ScriptedPrompts>();
    }
    void cleanup()
    {
        server.reset(); // the listener stops before its window goes
        delete w.data();
        QVERIFY2(sp->problems().isEmpty(), qPrintable(sp->problems()));
        sp.reset();
        sb.reset();
    }

    void opens_directly_from_the_start_screen()
    {
        start_instance({});
        // No store means no document is open, which is the case this test needs.
        QVERIFY(!probe(w).store());
        const QString path = sb->make_project("Año nuevo 🏭.tmu"); // arrives intact through the \u escapes
        QVERIFY(try_send_to_existing(path, server->port()));
        // The send can return before the window has opened the file, so the check polls while
        // events are processed.
        QTRY_VERIFY(probe(w).store() != nullptr);
        QCOMPARE(probe(w).store()->db_path(), path);
        QVERIFY(sp->records().empty()); // no question without an open document
    }

    void asks_before_replacing_an_open_document_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::newRow("yes") << true;
        QTest::newRow("no") << false;
    }
    void asks_before_replacing_an_open_document()
    {
        QFETCH(bool, accept);
        const QString first = sb->make_project("first.tmu");
        const QString second = sb->make_project("second.tmu");
        start_instance(first);
        QVERIFY(probe(w).store());
        // The answer is queued before the send because the question comes up while the test is
        // waiting below.
        accept ? sp->answer_yes() : sp->answer_no();
        QVERIFY(try_send_to_existing(second, server->port()));
        QTRY_COMPARE(int(sp->records().size()), 1);
        QCOMPARE(sp->records()[0].title, QString("Open File"));
        // Yes switches to the second file, and no leaves the first one open.
        QCOMPARE(probe(w).store()->db_path(), accept ? second : first);
    }
};

int main(int argc, char **argv)
{
    // The windows need a QApplication, and it is declared first so that it outlives the test
    // object.
    QApplication app(argc, argv);
    TestHandoff t;
    return QTest::qExec(&t, argc, argv);
}
#include "test_handoff.moc"
