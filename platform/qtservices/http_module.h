// The HTTP requests of the desktop programs live in a module of their own (libcorvalin_http.so), loaded on
// the first request, so that a program start does not load Qt Network and the libraries it pulls in
// (Kerberos, proxy look-up, compression). The module's two entry points, found with dlsym:
// - CorvalinHttpStart sends the GET request of HttpService::Get and returns its reply object (its
//   finished() signal tells when it is done, CorvalinHttpFinished whether it is done already);
// - CorvalinHttpFinish fills in the answer from a finished reply and deletes the request.
#pragma once

#include <QObject>
#include <QString>

namespace corvalin {
struct HttpReply;
}

#define CORVALIN_HTTP_MODULE_NAME "libcorvalin_http.so"

using CorvalinHttpStartFunction = QObject* (*)(const QString& url);
using CorvalinHttpFinishedFunction = bool (*)(QObject* reply);
using CorvalinHttpFinishFunction = void (*)(QObject* reply, corvalin::HttpReply* answer);
