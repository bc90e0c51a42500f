/*
 * A WebSocket client over a descriptor that is already connected. open() adopts the descriptor and
 * sends the upgrade request. Each readyRead appends to m_buffer, which readHandshake() consumes up
 * to the blank line and readFrames() then cuts into frames, emitting textReceived for each
 * finished text message. The state moves from Handshake to Open to Closed. fail() and the socket's
 * own errors lead to end(), which clears the buffers and emits disconnected at most once; abort()
 * closes with no signal.
 */
#include "engines/firefox/websocketclient.h"

#include <QCryptographicHash>
#include <QList>
#include <QRandomGenerator>
#include <QtEndian>

#include <unistd.h>

namespace vantrel {

namespace {

// Fixed by the WebSocket handshake: the server must answer with the base64 SHA-1 of the client's
// key followed by this string.
constexpr char acceptGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
/// A server's answer to the upgrade is a few headers; more is not one.
constexpr qsizetype maxHandshake = 16 * 1024;

// These are the low four bits of a frame's first byte; an opcode with 0x08 set is a control frame.
enum Opcode : quint8
{
    Continuation = 0x0,
    Text = 0x1,
    Binary = 0x2,
    Close = 0x8,
    Ping = 0x9,
    Pong = 0xA
};

} // namespace

WebSocketClient::WebSocketClient(QObject* parent) : QObject(parent)
{
    connect(&m_socket, &QTcpSocket::readyRead, this, &WebSocketClient::readAvailable);
    // Both end paths keep the first reason in m_error, so a close the frames already explained is
    // not overwritten by the socket's report.
    connect(&m_socket, &QTcpSocket::disconnected, this, [this] {
        if (m_error.isEmpty())
            m_error = QStringLiteral("the engine closed the connection");
        end();
    });
    connect(&m_socket, &QTcpSocket::errorOccurred, this, [this] {
        if (m_error.isEmpty())
            m_error = m_socket.errorString();
        end();
    });
}

WebSocketClient::~WebSocketClient()
{
    // The socket's own end would tell of it here, with the members it needs gone.
    m_socket.disconnect(this);
}

bool WebSocketClient::open(qintptr descriptor, const QByteArray& host, const QByteArray& resource)
{
    // The descriptor's ownership passes here. When the socket will not take it, it is closed so it
    // does not leak, and the client ends Closed without emitting anything.
    if (!m_socket.setSocketDescriptor(descriptor)) {
        ::close(int(descriptor));
        m_error = m_socket.errorString();
        m_state = State::Closed;
        return false;
    }
    // 16 random bytes give 24 characters once base64-encoded, and the server's accept value is
    // checked against this key.
    QByteArray nonce(16, Qt::Uninitialized);
    for (char& byte : nonce)
        byte = char(QRandomGenerator::system()->bounded(256));
    m_key = nonce.toBase64();
    m_state = State::Handshake;
    m_socket.write("GET " + resource + " HTTP/1.1\r\nHost: " + host +
                   "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + m_key +
                   "\r\nSec-WebSocket-Version: 13\r\n\r\n");
    return true;
}

void WebSocketClient::readAvailable()
{
    m_buffer += m_socket.readAll();
    // A false result means the headers are incomplete or the handshake failed. Any bytes after the
    // blank line stay buffered and are read as frames straight away.
    if (m_state == State::Handshake && !readHandshake())
        return;
    if (m_state == State::Open)
        readFrames();
}

bool WebSocketClient::readHandshake()
{
    // Waits for the blank line that ends the headers; up to maxHandshake bytes may gather before
    // the answer is rejected.
    const qsizetype end = m_buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        if (m_buffer.size() > maxHandshake)
            fail(QStringLiteral("the engine's answer to the upgrade is too long"));
        return false;
    }
    const QList<QByteArray> lines = m_buffer.left(end).split('\n');
    m_buffer.remove(0, end + 4);
    // The status line must be HTTP/1.x with code 101. For example, "HTTP/1.1 101 Switching
    // Protocols" splits into parts whose second is "101".
    const QList<QByteArray> status = lines.first().trimmed().split(' ');
    if (status.size() < 2 || !status[0].startsWith("HTTP/1.") || status[1] != "101") {
        fail(QStringLiteral("the engine refused the upgrade: ") +
             QString::fromLatin1(lines.first().trimmed()));
        return false;
    }
    QByteArray accept;
    bool upgrade = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon < 0)
            continue;
        // Header names are compared in lower case, and so is the Upgrade value; the accept value
        // is base64 and compared exactly.
        const QByteArray name = lines[i].left(colon).trimmed().toLower();
        const QByteArray value = lines[i].mid(colon + 1).trimmed();
        if (name == "sec-websocket-accept")
            accept = value;
        else if (name == "upgrade")
            upgrade = value.toLower() == "websocket";
    }
    const QByteArray expected =
        QCryptographicHash::hash(m_key + acceptGuid, QCryptographicHash::Sha1).toBase64();
    if (!upgrade || accept != expected) {
        fail(QStringLiteral("the engine's upgrade answer does not match the request"));
        return false;
    }
    m_state = State::Open;
    emit connected();
    // A handler of connected may close the client, so success is reported only while the state is
    // still Open.
    return m_state == State::Open;
}

void WebSocketClient::readFrames()
{
    while (m_state == State::Open && m_buffer.size() >= 2) {
        const auto* bytes = reinterpret_cast<const uchar*>(m_buffer.constData());
        // First byte: 0x80 marks a message's last frame, 0x70 holds extension bits that must be
        // clear here, and 0x0F is the opcode. Second byte: 0x80 is masking, which a server must
        // not set, and the low seven bits are the length.
        const bool final = bytes[0] & 0x80;
        const quint8 opcode = bytes[0] & 0x0F;
        if ((bytes[0] & 0x70) != 0)
            return fail(QStringLiteral("the engine sent a frame with unknown extensions"), 1002);
        if (bytes[1] & 0x80)
            return fail(QStringLiteral("the engine sent a masked frame"), 1002);
        qsizetype header = 2;
        quint64 length = bytes[1] & 0x7F;
        // 126 means a 16-bit length follows, and 127 a 64-bit one. For example, a 300-byte payload
        // arrives as 126, then 0x01 0x2C, with a 4-byte header.
        if (length == 126) {
            if (m_buffer.size() < 4)
                return;
            length = qFromBigEndian<quint16>(bytes + 2);
            header = 4;
        } else if (length == 127) {
            if (m_buffer.size() < 10)
                return;
            length = qFromBigEndian<quint64>(bytes + 2);
            header = 10;
        }
        const bool control = opcode & 0x08;
        if (control && (!final || length > 125))
            return fail(QStringLiteral("the engine sent a malformed control frame"), 1002);
        // Checked against the message gathered so far before the payload is all in, so a declared
        // length past maxMessageSize fails at once instead of being buffered. 1009 is the close
        // code for a message too big, and 1002 for a protocol error.
        if (!control && length > quint64(maxMessageSize - m_message.size()))
            return fail(QStringLiteral("the engine sent a message larger than %1 MB")
                            .arg(maxMessageSize / (1024 * 1024)),
                        1009);
        // For an incomplete frame the loop returns and starts again from the same header on the
        // next read.
        if (quint64(m_buffer.size() - header) < length)
            return;
        const QByteArray payload = m_buffer.mid(header, qsizetype(length));
        m_buffer.remove(0, header + qsizetype(length));
        switch (opcode) {
        // Control frames may arrive between a message's fragments; they leave m_message untouched
        // and continue the loop directly.
        case Ping:
            sendFrame(Pong, payload);
            continue;
        case Pong:
            continue;
        case Close:
            // A close is answered only once, echoing its status code (the first two payload
            // bytes), and the client then ends.
            if (!std::exchange(m_closeSent, true))
                sendFrame(Close, payload.left(2));
            m_error = QStringLiteral("the engine closed the connection");
            m_socket.disconnectFromHost();
            return end();
        case Text:
        case Binary:
            if (m_messageOpcode != 0)
                return fail(QStringLiteral("the engine began a message inside another"), 1002);
            m_messageOpcode = opcode;
            m_message = payload;
            break;
        case Continuation:
            if (m_messageOpcode == 0)
                return fail(QStringLiteral("the engine continued no message"), 1002);
            m_message += payload;
            break;
        default:
            return fail(QStringLiteral("the engine sent an unknown frame"), 1002);
        }
        if (!final)
            continue;
        // Only a final frame gets here. m_message and m_messageOpcode are reset, so the next Text
        // or Binary frame may start a new message.
        const QByteArray message = std::exchange(m_message, {});
        // Binary messages are no part of the protocol spoken here.
        if (std::exchange(m_messageOpcode, 0) == Text)
            emit textReceived(QString::fromUtf8(message));
    }
}

void WebSocketClient::sendText(const QString& text)
{
    // Outside Open the text is dropped without notice.
    if (m_state == State::Open)
        sendFrame(Text, text.toUtf8());
}

void WebSocketClient::sendFrame(quint8 opcode, const QByteArray& payload)
{
    QByteArray frame;
    frame.reserve(payload.size() + 14);
    // Every frame is sent whole with the final bit set. 14 bytes is the largest header: two, plus
    // eight of length, plus four of mask.
    frame += char(0x80 | opcode);
    const quint64 length = quint64(payload.size());
    if (length < 126) {
        // 0x80 is the mask bit, which a client always sets, ORed with the seven-bit length or with
        // the marker 126 or 127.
        frame += char(0x80 | length);
    } else if (length <= 0xFFFF) {
        frame += char(0x80 | 126);
        uchar size[2];
        qToBigEndian<quint16>(quint16(length), size);
        frame.append(reinterpret_cast<const char*>(size), 2);
    } else {
        frame += char(0x80 | 127);
        uchar size[8];
        qToBigEndian<quint64>(length, size);
        frame.append(reinterpret_cast<const char*>(size), 8);
    }
    // A client masks every frame with a fresh key.
    const quint32 key = QRandomGenerator::global()->generate();
    uchar mask[4];
    qToBigEndian<quint32>(key, mask);
    frame.append(reinterpret_cast<const char*>(mask), 4);
    const qsizetype start = frame.size();
    frame += payload;
    char* data = frame.data() + start;
    // Byte i of the payload is XORed with mask byte i mod 4.
    for (qsizetype i = 0; i < payload.size(); ++i)
        data[i] = char(data[i] ^ char(mask[i % 4]));
    m_socket.write(frame);
}

void WebSocketClient::fail(const QString& why, quint16 closeCode)
{
    if (m_state == State::Closed)
        return;
    m_error = why;
    // A Close frame goes out only once and only on an open connection. It is flushed because
    // abort() below drops whatever is still unwritten.
    if (closeCode != 0 && m_state == State::Open && !std::exchange(m_closeSent, true)) {
        uchar code[2];
        qToBigEndian<quint16>(closeCode, code);
        sendFrame(Close, QByteArray(reinterpret_cast<const char*>(code), 2));
        m_socket.flush();
    }
    m_socket.abort();
    end();
}

void WebSocketClient::abort()
{
    // Signals are cut first, so the socket's abort reports nothing. Unlike end(), this leaves the
    // buffers as they are and emits no disconnected.
    if (m_state == State::Closed)
        return;
    m_socket.disconnect(this);
    m_socket.abort();
    m_state = State::Closed;
}

void WebSocketClient::end()
{
    // Guards against a second end from a later signal, so disconnected is emitted once per client.
    if (m_state == State::Closed)
        return;
    m_state = State::Closed;
    m_buffer.clear();
    m_message.clear();
    emit disconnected();
}

} // namespace vantrel
