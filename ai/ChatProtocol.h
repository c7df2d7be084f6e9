#pragma once

#include "ai/ChatResult.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

// The chat-completions exchange as data: the request body we send and how an answer body is read.
// Pure functions, so the client, the tests and the benchmark share them.
namespace ai::protocol {

inline constexpr int maxTokens = 150;
inline constexpr double temperature = 0.7;
inline constexpr char systemMessage[] = "You are a helpful AI assistant. Provide concise, relevant responses.";

// The reasoning effort to ask of a model that reasons before it answers, or empty for a model
// that does not. Reasoning tokens count against max_tokens, so the least effort the model
// accepts keeps the 150-token cap for the visible reply.
QString reasoningEffortFor(const QString &model);

// The compact JSON body: model, the system message then the prompt as the user message,
// max_tokens, temperature, and reasoning_effort where the model takes one.
QByteArray buildRequestBody(const QString &model, const QString &prompt);

// Reads choices[0].message.content of an answer and trims it; anything else is an error result.
ChatResult parseResponseBody(const QByteArray &body);

// Why a request must not be sent to this endpoint (the description for ChatResult::error), or
// nothing when it may: https anywhere, plain http only to a loopback host.
std::optional<QString> checkEndpoint(const QUrl &endpoint);

} // namespace ai::protocol
