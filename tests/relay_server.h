#pragma once

// Two stand-ins for a misbehaving application server, on 127.0.0.1, driven by the test's event loop:
//
// RefusingRelay passes every frame between the client and a real tarvik-server, except the execute
// requests of the methods named in `refused`: those it answers itself with a server error (the class and
// message given), as a server whose method raised would. The client sees a real server that refuses.
// It can also cut a stream short: the answers of the methods named in `shortened` announce their stream
// that many bytes shorter and bring only those, while the out values (the length the server gave) stay.
//
// SilentServer accepts TCP connections and never answers (not even the handshake): the check then waits
// for its connect time-out on every attempt.

#include "frame.h"
#include "protocol.h"

#include <QHostAddress>
#include <QMap>
#include <QSet>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <memory>

class RefusingRelay
{
public:
    explicit RefusingRelay(quint16 serverPort) : serverPort_(serverPort)
    {
        listener_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&listener_, &QTcpServer::newConnection, &listener_, [this] {
            while (QTcpSocket *client = listener_.nextPendingConnection())
                relay(client);
        });
    }

    quint16 port() const { return listener_.serverPort(); }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(port()); }

    QSet<QString> refused; // command texts, "TServerMethods1.SepetSecimGuncelle"
    QString errorClass = QStringLiteral("EDatabaseError");
    QString errorMessage = QStringLiteral("Kayıt kilitli: başka bir işlem bu satırı değiştiriyor.");
    int refusals = 0;
    int connections = 0;  // client connections relayed
    QStringList commands; // every command that came, refused or not
    // Command texts and the bytes their answer's stream loses; set before the client connects.
    QMap<QString, int> shortened;
    int shortenings = 0; // answers cut short

private:
    struct Pair
    {
        tarvik::FrameDecoder decoder;
        tarvik::MessageParser parser;
        // The answers, read only when streams are cut.
        bool cutting = false;
        tarvik::FrameDecoder answers;
        tarvik::MessageParser answerParser;
        QMap<std::int64_t, int> cutFor; // request id -> bytes to withhold
        std::int64_t keep = 0; // bytes of the stream now arriving still passed on
    };

    void relay(QTcpSocket *client)
    {
        auto *upstream = new QTcpSocket(client);
        upstream->connectToHost(QHostAddress::LocalHost, serverPort_);
        if (!upstream->waitForConnected(5000)) {
            client->abort();
            client->deleteLater();
            return;
        }
        ++connections;
        auto pair = std::make_shared<Pair>();
        pair->cutting = !shortened.isEmpty();
        QObject::connect(upstream, &QTcpSocket::readyRead, client, [this, client, upstream, pair] {
            const QByteArray bytes = upstream->readAll();
            if (!pair->cutting) {
                client->write(bytes);
                return;
            }
            std::size_t at = 0;
            while (at < static_cast<std::size_t>(bytes.size())) {
                at += pair->answers.feed(bytes.constData() + at, static_cast<std::size_t>(bytes.size()) - at);
                while (std::optional<tarvik::Frame> f = pair->answers.take())
                    answer(*f, *pair, client);
            }
        });
        QObject::connect(upstream, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
        QObject::connect(client, &QTcpSocket::disconnected, client, [client] { client->deleteLater(); });
        QObject::connect(client, &QTcpSocket::readyRead, client, [this, client, upstream, pair] {
            const QByteArray bytes = client->readAll();
            std::size_t at = 0;
            while (at < static_cast<std::size_t>(bytes.size())) {
                at += pair->decoder.feed(bytes.constData() + at, static_cast<std::size_t>(bytes.size()) - at);
                while (std::optional<tarvik::Frame> f = pair->decoder.take())
                    pass(*f, *pair, client, upstream);
            }
        });
    }

    void pass(const tarvik::Frame &f, Pair &pair, QTcpSocket *client, QTcpSocket *upstream)
    {
        if (f.kind == tarvik::FrameKind::Json) {
            tarvik::Message m(pair.parser, f.payload);
            if (m.op() == "execute") {
                const QString command = QString::fromStdString(m.stringField("command"));
                commands << command;
                if (pair.cutting && shortened.contains(command))
                    pair.cutFor.insert(m.id(), shortened.value(command));
                if (refused.contains(command)) {
                    ++refusals;
                    const QByteArray answer = tarvik::encodeError(m.id(), errorClass, errorMessage);
                    client->write(tarvik::frameHeader(tarvik::FrameKind::Json, answer.size()) + answer);
                    return;
                }
            }
        }
        upstream->write(tarvik::frameHeader(f.kind, f.payload.size()) + f.payload);
    }

    // An answer on its way to the client: the stream of a shortened command's result announced shorter
    // ({"stream":N} becomes N less the cut) and its last bytes withheld.
    void answer(const tarvik::Frame &f, Pair &pair, QTcpSocket *client)
    {
        if (f.kind == tarvik::FrameKind::Binary) {
            const std::int64_t size = f.payload.size(), passed = std::min(size, pair.keep);
            pair.keep -= passed;
            if (passed > 0)
                client->write(tarvik::frameHeader(f.kind, passed) + f.payload.left(passed));
            return;
        }
        QByteArray payload = f.payload;
        tarvik::Message m(pair.answerParser, f.payload);
        if (m.op() == "result" && pair.cutFor.contains(m.id())) {
            const int cut = pair.cutFor.take(m.id());
            const QByteArray key = "{\"stream\":";
            const qsizetype at = payload.indexOf(key), end = payload.indexOf('}', at);
            if (at >= 0 && end > at) {
                const std::int64_t size = payload.mid(at + key.size(), end - at - key.size()).toLongLong();
                pair.keep = std::max<std::int64_t>(0, size - cut);
                payload.replace(at + key.size(), end - at - key.size(), QByteArray::number(pair.keep));
                ++shortenings;
            }
        }
        client->write(tarvik::frameHeader(f.kind, payload.size()) + payload);
    }

    quint16 serverPort_;
    QTcpServer listener_;
};

class SilentServer
{
public:
    SilentServer()
    {
        listener_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&listener_, &QTcpServer::newConnection, &listener_, [this] {
            while (QTcpSocket *s = listener_.nextPendingConnection()) {
                s->setParent(&listener_); // kept open, never answered
                ++accepted;
            }
        });
    }
    quint16 port() const { return listener_.serverPort(); }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(port()); }
    int accepted = 0;

private:
    QTcpServer listener_;
};
