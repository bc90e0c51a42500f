#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTcpSocket>

namespace vantrel {

/// @brief The client's side of a WebSocket (RFC 6455) over a TCP connection
/// made elsewhere: the engine's port is reachable only from inside its own
/// network, so the connection is handed over as a descriptor. Text messages
/// only; pings are answered; a message past maxMessageSize ends the connection.
class WebSocketClient : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 maxMessageSize = 16 * 1024 * 1024;

    explicit WebSocketClient(QObject* parent = nullptr);
    ~WebSocketClient() override;

    /// @brief Takes the connected descriptor and asks for resource on host
    /// (as the Host header names it); connected() or disconnected() follows.
    /// @return false where the descriptor could not be taken (it is closed)
    bool open(qintptr descriptor, const QByteArray& host, const QByteArray& resource);
    /// @brief Whether the handshake is done and the connection not closed.
    bool isOpen() const { return m_state == State::Open; }
    void sendText(const QString& text);
    /// @brief Ends the connection at once, without a closing handshake.
    void abort();
    /// @brief Why the connection failed or ended; empty while it is fine.
    const QString& errorString() const { return m_error; }

signals:
    void connected();
    void textReceived(const QString& text);
    /// Once, when the connection has ended for whatever reason.
    void disconnected();

private:
    enum class State
    {
        Idle,
        Handshake,
        Open,
        Closed
    };

    void readAvailable();
    bool readHandshake();
    void readFrames();
    void sendFrame(quint8 opcode, const QByteArray& payload);
    void fail(const QString& why, quint16 closeCode = 0);
    void end();

    QTcpSocket m_socket;
    State m_state = State::Idle;
    QByteArray m_key;
    QByteArray m_buffer;
    QByteArray m_message;
    quint8 m_messageOpcode = 0; ///< of the message being put together; 0 between messages
    bool m_closeSent = false;
    QString m_error;
};

} // namespace vantrel
