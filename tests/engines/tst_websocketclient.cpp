/*
 * Tests a WebSocket client against a loopback QTcpServer that plays the server by hand. Peer
 * connects a raw socket to that server, hands the descriptor to WebSocketClient::open and keeps
 * the upgrade request it reads. handshake() then answers that request with a 101 and the computed
 * accept key, and only after that do frame() and send() feed server frames. What the client writes
 * back is unmasked and split by clientFrames, so the tests can compare opcodes and payloads. The
 * cases cover accepting and refusing the upgrade, reading server frames of every length form, both
 * split and fragmented, along with the client's replies, and the masking of the client's own text
 * frames.
 */
#include "engines/firefox/websocketclient.h"

#include <QCryptographicHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>
#include <QtTest>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace vantrel;

namespace {

/// A server frame: never masked.
QByteArray frame(quint8 opcode, const QByteArray& payload, bool final = true)
{
    QByteArray bytes;
    // The first byte carries the final bit 0x80, set only when final is true, with the opcode in
    // its low bits.
    bytes += char((final ? 0x80 : 0) | opcode);
    const quint64 length = quint64(payload.size());
    // Lengths up to 125 fit in the second byte; up to 0xFFFF they follow 126 as 16 big-endian
    // bits, and beyond that they follow 127 as 64 bits. For example, a 300-byte payload gives 126,
    // 0x01, 0x2C. The mask bit is never set.
    if (length < 126) {
        bytes += char(length);
    } else if (length <= 0xFFFF) {
        bytes += char(126);
        bytes += char(length >> 8);
        bytes += char(length & 0xFF);
    } else {
        bytes += char(127);
        for (int shift = 56; shift >= 0; shift -= 8)
            bytes += char((length >> shift) & 0xFF);
    }
    return bytes + payload;
}

/// A client's frames, unmasked: opcode and payload each. False where one is not masked.
bool clientFrames(QByteArray bytes, QList<std::pair<int, QByteArray>>* frames)
{
    while (bytes.size() >= 2) {
        const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
        // The mask bit is the top bit of the second byte; a single unmasked frame fails the whole
        // buffer.
        if (!(data[1] & 0x80))
            return false;
        qsizetype header = 2;
        quint64 length = data[1] & 0x7F;
        if (length == 126) {
            length = qFromBigEndian<quint16>(data + 2);
            header = 4;
        } else if (length == 127) {
            length = qFromBigEndian<quint64>(data + 2);
            header = 10;
        }
        // A frame not yet wholly received also gives false, so callers polling through QTRY retry
        // until the rest arrives.
        if (quint64(bytes.size()) < quint64(header) + 4 + length)
            return false;
        const QByteArray mask = bytes.mid(header, 4);
        QByteArray payload = bytes.mid(header + 4, qsizetype(length));
        // Unmasking XORs payload byte i with mask byte i % 4.
        for (qsizetype i = 0; i < payload.size(); ++i)
            payload[i] = char(payload[i] ^ mask[i % 4]);
        frames->append({data[0] & 0x0F, payload});
        bytes.remove(0, header + 4 + qsizetype(length));
    }
    // One trailing byte, too short for a header, also counts as incomplete.
    return bytes.isEmpty();
}

/// A WebSocket server on loopback for one client, which gets its connection
/// as a descriptor, as the runner does.
class Peer
{
public:
    // The plain socket connects before the server accepts, and waitForNewConnection then picks up
    // the server's end, while the client end's descriptor goes to client.open along with the host
    // value and the path.
    Peer()
    {
        QVERIFY(m_server.listen(QHostAddress::LocalHost));
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(m_server.serverPort());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QCOMPARE(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        QVERIFY(m_server.waitForNewConnection(5000));
        m_socket = m_server.nextPendingConnection();
        QVERIFY(m_socket);
        // The signals are connected before open, so no text or disconnect can be missed.
        QObject::connect(&client, &WebSocketClient::textReceived,
                         [this](const QString& text) { texts += text; });
        QObject::connect(&client, &WebSocketClient::disconnected, [this] { ++disconnects; });
        QVERIFY(
            client.open(fd, "127.0.0.1:" + QByteArray::number(m_server.serverPort()), "/session"));
        // Reads until the blank line that ends the request headers; the request keeps them, and
        // m_received is emptied so that received() later holds only what follows the handshake.
        QTRY_VERIFY(m_received.append(m_socket->readAll()).contains("\r\n\r\n"));
        request = std::exchange(m_received, {});
    }

    /// The key's answer as RFC 6455 makes it.
    QByteArray accept() const
    {
        // 19 is the length of "Sec-WebSocket-Key: ", so the key runs from there to the next CRLF.
        const qsizetype at = request.indexOf("Sec-WebSocket-Key: ") + 19;
        const QByteArray key = request.mid(at, request.indexOf("\r\n", at) - at);
        return QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11",
                                        QCryptographicHash::Sha1)
            .toBase64();
    }

    void send(const QByteArray& bytes)
    {
        m_socket->write(bytes);
        m_socket->flush();
    }

    bool handshake()
    {
        send("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: "
             "Upgrade\r\nSec-WebSocket-Accept: " +
             accept() + "\r\n\r\n");
        // Gives false if the client is not open within 5 seconds.
        return QTest::qWaitFor([this] { return client.isOpen(); }, 5000);
    }

    /// What the client has sent since the handshake.
    QByteArray received()
    {
        m_received += m_socket->readAll();
        return m_received;
    }

    WebSocketClient client;
    QByteArray request;
    QStringList texts;
    int disconnects = 0;

private:
    QTcpServer m_server;
    QTcpSocket* m_socket = nullptr;
    QByteArray m_received;
};

} // namespace

class TestWebSocketClient : public QObject
{
    Q_OBJECT
private slots:
    void handshake_data();
    void handshake();
    void serverFrames_data();
    void serverFrames();
    void clientFramesMasked_data();
    void clientFramesMasked();
};

void TestWebSocketClient::handshake_data()
{
    QTest::addColumn<QByteArray>("answer"); ///< ACCEPT stands for the right key
    QTest::addColumn<bool>("open");
    // Header names and the Upgrade value are accepted in other letter cases.
    QTest::newRow("upgraded")
        << QByteArray("HTTP/1.1 101 Switching Protocols\r\nupgrade: WebSocket\r\nConnection: "
                      "Upgrade\r\nsec-websocket-accept: ACCEPT\r\n\r\n")
        << true;
    QTest::newRow("wrong key")
        << QByteArray("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: "
                      "Upgrade\r\nSec-WebSocket-Accept: AAAAAAAAAAAAAAAAAAAAAAAAAAA=\r\n\r\n")
        << false;
    QTest::newRow("no upgrade header")
        << QByteArray("HTTP/1.1 101 Switching Protocols\r\nSec-WebSocket-Accept: ACCEPT\r\n\r\n")
        << false;
    QTest::newRow("refused")
        << QByteArray("HTTP/1.1 400 Bad Request\r\nSec-WebSocket-Accept: ACCEPT\r\n\r\n") << false;
    // Headers that run for 20000 bytes without ending make the client give up instead of waiting.
    QTest::newRow("endless headers")
        << QByteArray("HTTP/1.1 101 Switching Protocols\r\n") + QByteArray(20000, 'x') << false;
}

void TestWebSocketClient::handshake()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, open);
    Peer peer;
    QVERIFY(peer.request.startsWith("GET /session HTTP/1.1\r\n"));
    for (const char* header : {"\r\nHost: 127.0.0.1:", "\r\nUpgrade: websocket\r\n",
                               "\r\nConnection: Upgrade\r\n", "\r\nSec-WebSocket-Version: 13\r\n"})
        QVERIFY2(peer.request.contains(header), header);
    // A frame in the same piece as the answer is read too.
    peer.send(answer.replace("ACCEPT", peer.accept()) + frame(0x1, "first"));
    if (open) {
        QTRY_COMPARE(peer.texts, QStringList{QStringLiteral("first")});
        QVERIFY(peer.client.isOpen());
        QCOMPARE(peer.disconnects, 0);
    } else {
        // Every refused answer emits disconnected exactly once, sets an error string and delivers
        // none of the "first" frame.
        QTRY_COMPARE(peer.disconnects, 1);
        QVERIFY(!peer.client.isOpen());
        QVERIFY(!peer.client.errorString().isEmpty());
        QVERIFY(peer.texts.isEmpty());
    }
}

void TestWebSocketClient::serverFrames_data()
{
    QTest::addColumn<QList<QByteArray>>("pieces"); ///< sent one after another
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<bool>("open");
    QTest::addColumn<QByteArray>("answers"); ///< the client's frames: opcode byte, then payload

    // 300 and 70000 bytes choose the 16-bit and the 64-bit length forms.
    const QByteArray mid(300, 'm');
    const QByteArray big(70000, 'b');
    QTest::newRow("short") << QList<QByteArray>{frame(0x1, "hi")} << QStringList{"hi"} << true
                           << QByteArray();
    QTest::newRow("16-bit length") << QList<QByteArray>{frame(0x1, mid)}
                                   << QStringList{QString::fromLatin1(mid)} << true << QByteArray();
    QTest::newRow("64-bit length") << QList<QByteArray>{frame(0x1, big)}
                                   << QStringList{QString::fromLatin1(big)} << true << QByteArray();
    QTest::newRow("UTF-8") << QList<QByteArray>{frame(0x1, "caf\xc3\xa9")}
                           << QStringList{QStringLiteral("caf\u00e9")} << true << QByteArray();
    QTest::newRow("two in one piece") << QList<QByteArray>{frame(0x1, "a") + frame(0x1, "b")}
                                      << QStringList{"a", "b"} << true << QByteArray();
    // The 304-byte frame (1 + 3 + 300) is sent one byte per piece.
    const QByteArray whole = frame(0x1, mid);
    QList<QByteArray> bytes;
    for (const char byte : whole)
        bytes += QByteArray(1, byte);
    QTest::newRow("a byte at a time")
        << bytes << QStringList{QString::fromLatin1(mid)} << true << QByteArray();
    // The ping between fragments is answered at once with a pong, opcode 0x0A, carrying the same
    // "p1", and the text fragments join into "abcdef".
    QTest::newRow("continued, a ping between")
        << QList<QByteArray>{frame(0x1, "ab", false) + frame(0x9, "p1"), frame(0x0, "cd", false),
                             frame(0x0, "ef")}
        << QStringList{"abcdef"} << true << QByteArray("\x0Ap1");
    QTest::newRow("binary skipped") << QList<QByteArray>{frame(0x2, "bin") + frame(0x1, "t")}
                                    << QStringList{"t"} << true << QByteArray();
    // After the server's close, the client answers with a close frame carrying the same two
    // payload bytes, and the "late" text after it is never delivered.
    QTest::newRow("closed by the server")
        << QList<QByteArray>{frame(0x8, QByteArray("\x03\xe8", 2)) + frame(0x1, "late")}
        << QStringList() << false << QByteArray("\x08\x03\xe8", 3);
    // A masked server frame makes the client close with its own two-byte close payload.
    QTest::newRow("masked") << QList<QByteArray>{QByteArray("\x81\x82\x01\x02\x03\x04\x60\x61", 8)}
                            << QStringList() << false << QByteArray("\x08\x03\xea", 3);
    // Refused from its header, before any of it comes.
    QTest::newRow("too large") << QList<QByteArray>{QByteArray("\x81\x7f\x00\x00\x00\x00\x01\x00"
                                                               "\x00\x01",
                                                               10)}
                               << QStringList() << false << QByteArray("\x08\x03\xf1", 3);
    // A final continuation whose 64-bit header follows a 70000-byte first fragment is refused with
    // the same close payload as a single oversized frame.
    QTest::newRow("too large in pieces")
        << QList<QByteArray>{frame(0x1, big, false) +
                             QByteArray("\x80\x7f\x00\x00\x00\x00\x00\xff\xff\xff", 10)}
        << QStringList() << false << QByteArray("\x08\x03\xf1", 3);
    // A continuation with no message begun is refused.
    QTest::newRow("continuing nothing") << QList<QByteArray>{frame(0x0, "x")} << QStringList()
                                        << false << QByteArray("\x08\x03\xea", 3);
    // A 200-byte ping needs the 16-bit length form, and the client closes rather than answering
    // it.
    QTest::newRow("long ping") << QList<QByteArray>{frame(0x9, QByteArray(200, 'p'))}
                               << QStringList() << false << QByteArray("\x08\x03\xea", 3);
}

void TestWebSocketClient::serverFrames()
{
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(QStringList, texts);
    QFETCH(bool, open);
    QFETCH(QByteArray, answers);
    Peer peer;
    QVERIFY(peer.handshake());
    for (const QByteArray& piece : pieces) {
        peer.send(piece);
        // qWait(0) runs the event loop between pieces, so the client can read each piece before
        // the next one is written.
        QTest::qWait(0);
    }
    if (open) {
        QTRY_COMPARE(peer.texts.size(), texts.size());
        QCOMPARE(peer.texts, texts);
        QVERIFY(peer.client.isOpen());
    } else {
        QTRY_COMPARE(peer.disconnects, 1);
        QCOMPARE(peer.texts, texts);
    }
    // Re-reads the socket on each call; partial frames give "(malformed)", so QTRY_COMPARE keeps
    // polling. An empty answers value means the client sent nothing at all.
    const auto answered = [&] {
        QList<std::pair<int, QByteArray>> frames;
        if (!clientFrames(peer.received(), &frames))
            return QByteArray("(malformed)");
        QByteArray got;
        for (const auto& [opcode, payload] : frames)
            got += char(opcode) + payload;
        return got;
    };
    QTRY_COMPARE(answered(), answers);
}

void TestWebSocketClient::clientFramesMasked_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("short") << 5;
    QTest::newRow("16-bit length") << 300;
    QTest::newRow("64-bit length") << 70000;
}

void TestWebSocketClient::clientFramesMasked()
{
    QFETCH(int, size);
    Peer peer;
    QVERIFY(peer.handshake());
    // Putting é first makes the UTF-8 one byte longer than size, at 6, 301 and 70001 bytes, so
    // each row exercises a different length form.
    QString text(size, u'x');
    text[0] = u'\u00e9';
    peer.client.sendText(text);
    peer.client.sendText(QStringLiteral("second"));
    QList<std::pair<int, QByteArray>> frames;
    // frames is cleared on each attempt because clientFrames appends; the check passes only once
    // exactly two whole frames have arrived.
    QTRY_VERIFY((frames.clear(), clientFrames(peer.received(), &frames)) && frames.size() == 2);
    QCOMPARE(frames[0].first, 0x1);
    QCOMPARE(QString::fromUtf8(frames[0].second), text);
    // The second message arrives as its own frame, after the first.
    QCOMPARE(frames[1].second, QByteArray("second"));
}

QTEST_GUILESS_MAIN(TestWebSocketClient)
#include "tst_websocketclient.moc"
