#pragma once
// A WebSocket server must close the connection of a client that sends a
// frame without a mask (RFC 6455, 5.1); the WebSocket library our servers
// use takes such frames as if they were masked. requireMaskedFrames() puts a
// check in front of it, on the TCP socket of one connection: installed just
// before the socket is handed to the library for its upgrade, it reads along
// every byte that arrives after the upgrade request's blank line, frame by
// frame, before the library does. At the first frame without a mask the
// connection is failed: what the client sent and the library has not yet
// read is dropped (the frame never reaches the server), a close frame with
// code 1002 (protocol error) is sent, a line is logged under `logTag`, and the
// socket is closed. A client that sends such a frame before its upgrade was
// answered is cut off at once.
//
// The check holds a read transaction on the socket (QIODevice): whatever the
// library reads stays in the socket's buffer until the next arrival, when the
// check has seen it. Nothing else may start transactions on the socket.
// Main thread (the socket's).
#include <string_view>

class QTcpSocket;

namespace vellor {

void requireMaskedFrames(QTcpSocket* socket, std::string_view logTag);

} // namespace vellor
