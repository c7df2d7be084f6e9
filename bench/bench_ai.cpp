// Cost of one chat call on our side, network excluded: building the request body and reading a
// typical answer of about 1 KB.
#include "ai/ChatProtocol.h"
#include "ai/PromptBuilder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

namespace {

const QString model = QStringLiteral("gpt-oss-120b");

QString typicalPrompt()
{
    return ai::buildPrompt(QStringLiteral("email"), QString(),
                           QStringLiteral("thanks for the update, can we move the review to Thursday afternoon "
                                          "and invite the design team as well?"));
}

// An answer in the provider's shape whose body is about 1 KB, most of it the reply.
QByteArray typicalAnswer()
{
    QString content = QStringLiteral("  ");
    while (content.size() < 700)
        content += QStringLiteral("Thursday afternoon works well for the review; I will invite the design team. ");
    content += u'\n';
    const QJsonObject message{{QStringLiteral("role"), QStringLiteral("assistant")},
                              {QStringLiteral("content"), content},
                              {QStringLiteral("reasoning"), QStringLiteral("A short, polite confirmation fits.")}};
    const QJsonObject choice{{QStringLiteral("finish_reason"), QStringLiteral("stop")},
                             {QStringLiteral("index"), 0},
                             {QStringLiteral("message"), message}};
    const QJsonObject answer{
        {QStringLiteral("id"), QStringLiteral("chatcmpl-0f6bd1f8-9a3e-4c55-8f0e-5b8f2f1f2a10")},
        {QStringLiteral("choices"), QJsonArray{choice}},
        {QStringLiteral("created"), 1769729480},
        {QStringLiteral("model"), model},
        {QStringLiteral("object"), QStringLiteral("chat.completion")},
        {QStringLiteral("usage"), QJsonObject{{QStringLiteral("prompt_tokens"), 61},
                                              {QStringLiteral("completion_tokens"), 140},
                                              {QStringLiteral("total_tokens"), 201}}},
    };
    return QJsonDocument(answer).toJson(QJsonDocument::Compact);
}

void BM_buildRequestBody(benchmark::State &state)
{
    const QString prompt = typicalPrompt();
    for (auto _ : state)
        benchmark::DoNotOptimize(ai::protocol::buildRequestBody(model, prompt));
}
BENCHMARK(BM_buildRequestBody);

void BM_parseResponseBody_1KB(benchmark::State &state)
{
    const QByteArray answer = typicalAnswer();
    state.counters["bytes"] = double(answer.size());
    for (auto _ : state)
        benchmark::DoNotOptimize(ai::protocol::parseResponseBody(answer));
}
BENCHMARK(BM_parseResponseBody_1KB);

// What one call costs on our side: prompt, request body, and reading the answer.
void BM_chatCallOwnWork(benchmark::State &state)
{
    const QByteArray answer = typicalAnswer();
    for (auto _ : state) {
        benchmark::DoNotOptimize(ai::protocol::buildRequestBody(model, typicalPrompt()));
        benchmark::DoNotOptimize(ai::protocol::parseResponseBody(answer));
    }
}
BENCHMARK(BM_chatCallOwnWork);

} // namespace

BENCHMARK_MAIN();
