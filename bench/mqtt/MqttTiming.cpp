/*
 * Times round trips through the broker with a single client, whose message handler notes the time,
 * topic and payload of the newest message while the waiting methods turn the event loop through
 * RunUntil. TimeCommands and WaitFor rely on subscriptions the caller has made beforehand with
 * Subscribe, whereas TimeEcho subscribes to its own topic. A wait that runs out throws
 * std::runtime_error.
 */
#include "MqttTiming.h"

#include "Children.h"

#include <stdexcept>

MqttTiming::MqttTiming(quint16 brokerPort) : FClient(QStringLiteral("bench-mqtt")) {
    bool connected = false;
    connect(&FClient, &MosquittoClient::Connected, this, [&connected] { connected = true; });
    connect(&FClient, &MosquittoClient::MessageReceived, this,
            [this](const QString& topic, const QByteArray& payload) {
                // Taken first, so that the bookkeeping below is not part of a sample.
                FLastTime = std::chrono::steady_clock::now();
                FLastTopic = topic;
                FLastPayload = payload;
                ++FCount;
                FLatest[topic] = payload;
                for (auto entry = FCountByPrefix.begin(); entry != FCountByPrefix.end(); ++entry) {
                    if (topic.startsWith(entry.key()))
                        ++entry.value();
                }
            });
    const QString failure = FClient.ConnectToBroker("127.0.0.1", brokerPort, 60);
    if (!failure.isEmpty() || !RunUntil([&] { return connected; }, 10000))
        throw std::runtime_error("cannot connect to the broker");
}

void MqttTiming::Subscribe(const QString& pattern) {
    FClient.Subscribe(pattern);
}

long MqttTiming::Received(const QString& prefix) const {
    return FCountByPrefix.value(prefix);
}

void MqttTiming::WaitFor(const QString& topic, const QByteArray& payload, int timeoutMs) {
    // A payload that arrived before the call counts as well, since FLatest keeps the newest one of
    // each topic.
    if (!RunUntil([&] { return FLatest.value(topic) == payload; }, timeoutMs))
        throw std::runtime_error("no '" + payload.toStdString() + "' on " + topic.toStdString());
}

std::vector<double> MqttTiming::TimeCommands(const QString& commandTopic, const QString& stateTopic,
                                             int warmup, int count) {
    // The bridge publishes changes only: start from the state the card reports now.
    if (!RunUntil([&] { return FLatest.contains(stateTopic); }, 20000))
        throw std::runtime_error("no state on " + stateTopic.toStdString());
    std::vector<double> samples;
    for (int index = 0; index < warmup + count; ++index) {
        // The opposite of the current state, so that the state already noted cannot pass for the
        // answer: after "ON" the command is "OFF", after anything else it is "ON".
        const QByteArray wanted = FLatest.value(stateTopic) == "ON" ? "OFF" : "ON";
        const auto sent = std::chrono::steady_clock::now();
        FClient.Publish(commandTopic, wanted, false);
        if (!RunUntil([&] { return FLastTopic == stateTopic && FLastPayload == wanted; }, 10000))
            throw std::runtime_error("no answer through the bridge");
        // With warmup 50 and count 200 the loop runs 250 times and keeps the samples of indexes 50
        // to 249.
        if (index >= warmup)
            samples.push_back(std::chrono::duration<double, std::micro>(FLastTime - sent).count());
    }
    return samples;
}

std::vector<double> MqttTiming::TimeEcho(const QString& topic, int warmup, int count) {
    FClient.Subscribe(topic);
    // The subscription is in force once a first message comes back.
    FClient.Publish(topic, "start", false);
    if (!RunUntil([&] { return FLastTopic == topic; }, 10000))
        throw std::runtime_error("the broker does not echo");
    std::vector<double> samples;
    for (int index = 0; index < warmup + count; ++index) {
        // The previous echo came on this same topic, so only a higher count shows that a new
        // message has arrived.
        const long before = FCount;
        const auto sent = std::chrono::steady_clock::now();
        FClient.Publish(topic, QByteArray::number(index), false);
        if (!RunUntil([&] { return FCount > before && FLastTopic == topic; }, 10000))
            throw std::runtime_error("no echo");
        if (index >= warmup)
            samples.push_back(std::chrono::duration<double, std::micro>(FLastTime - sent).count());
    }
    return samples;
}
