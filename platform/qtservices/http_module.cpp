// The HTTP requests of the desktop programs (see http_module.h).
#include "http_module.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>

#include "desktop_services.h"

// Each request gets its own manager, which owns the reply, so the one delete in CorvalinHttpFinish
// frees both; the transfer is aborted after 30 seconds without data.
extern "C" __attribute__((visibility("default"))) QObject* CorvalinHttpStart(const QString& url) {
  auto* manager = new QNetworkAccessManager;
  QNetworkRequest request{QUrl(url)};
  request.setRawHeader("Accept", "text/html, */*");
  request.setRawHeader("User-Agent", "Mozilla/3.0 (compatible; Indy Library)");
  request.setTransferTimeout(30000);
  QNetworkReply* reply = manager->get(request);
  reply->setParent(manager);  // deleting the manager deletes the reply
  return reply;
}

extern "C" __attribute__((visibility("default"))) bool CorvalinHttpFinished(QObject* object) {
  auto* reply = qobject_cast<QNetworkReply*>(object);
  // Anything that is not a network reply, null included, counts as finished, so a caller never
  // waits on it.
  return !reply || reply->isFinished();
}

extern "C" __attribute__((visibility("default"))) void CorvalinHttpFinish(QObject* object, corvalin::HttpReply* answer) {
  auto* reply = qobject_cast<QNetworkReply*>(object);
  if (!reply) return;
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // Without a status code no HTTP answer came, so the caller's status, reason and body stay as
  // they were; only the error text is set below.
  if (status.isValid()) {
    answer->status = status.toInt();
    answer->statusText = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    answer->body = reply->readAll();
  }
  if (reply->error() != QNetworkReply::NoError) answer->error = reply->errorString();
  delete reply->parent();
}
