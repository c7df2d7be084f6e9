// The chat client against an independent OpenAI-compatible server, @dwmkerr/mock-llm, answering in
// the provider's shape on 127.0.0.1 and only to a request of the expected shape (mock-llm.yaml).
#include "ServerProcess.h"

#include "ai/ChatClient.h"
#include "ai/PromptBuilder.h"

#include <QFileInfo>
#include <QtTest>

using ai::ChatClient;
using ai::ChatResult;

class TestMockLlm : public QObject
{
    Q_OBJECT

private:
    ServerProcess m_server;
    quint16 m_port = 0;

private slots:
    void initTestCase()
    {
        const QString main = QStringLiteral(VIREOT_NODE_SERVERS "/node_modules/@dwmkerr/mock-llm/dist/main.js");
        QVERIFY2(QFileInfo::exists(main), "mock-llm is not installed: run tests/servers/install-node-servers");
        // mock-llm takes its port from the environment, so pick a free one; another process may
        // take it first, hence the retries.
        bool ready = false;
        for (int attempt = 0; attempt < 5 && !ready; ++attempt) {
            m_port = ServerProcess::freePort();
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(u"HOST"_qs, u"127.0.0.1"_qs);
            environment.insert(u"PORT"_qs, QString::number(m_port));
            ready = !m_server.start(QStringLiteral(VIREOT_NODE),
                           {main, u"--config"_qs, QStringLiteral(VIREOT_NODE_SERVERS "/mock-llm.yaml")},
                                     u"server running on 127.0.0.1:%1"_qs.arg(m_port), environment)
                         .isEmpty();
        }
        QVERIFY2(ready, qPrintable(m_server.output()));
    }

    void cleanupTestCase() { m_server.stop(); }

    void callCerebrasAPI_data()
    {
        QTest::addColumn<QString>("apiKey");
        QTest::addColumn<bool>("isError");
        QTest::addColumn<QString>("text");

        QTest::newRow("reply trimmed") << u"test-key"_qs << false
                                       << u"Reply to: Generate a helpful and contextual reply to: see you at 5"_qs;
        QTest::newRow("wrong key") << u"other-key"_qs << true << u"Error: API returned status 401"_qs;
    }

    void callCerebrasAPI()
    {
        QFETCH(QString, apiKey);
        QFETCH(bool, isError);
        QFETCH(QString, text);

        ChatClient client(u"http://127.0.0.1:%1/v1/chat/completions"_qs.arg(m_port), apiKey, u"gpt-oss-120b"_qs,
                          std::chrono::seconds(20));
        const ChatResult result =
            QCoro::waitFor(client.callCerebrasAPI(ai::buildPrompt(u"reply"_qs, QString(), u"see you at 5"_qs)));
        QCOMPARE(result.text, text);
        QCOMPARE(result.isError(), isError);
    }
};

QTEST_GUILESS_MAIN(TestMockLlm)
#include "tst_mockllm.moc"
