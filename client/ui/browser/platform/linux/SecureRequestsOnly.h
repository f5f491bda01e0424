#pragma once

#include <QWebEngineUrlRequestInterceptor>

// Blocks every request of the embedded browser's pages that would travel in
// clear: an https page of the service must not load a script, an image or a
// frame over http (or ws), which anyone on the network could read or replace.
class SecureRequestsOnly : public QWebEngineUrlRequestInterceptor
{
    Q_OBJECT
public:
    explicit SecureRequestsOnly(QObject* parent = nullptr);

    void interceptRequest(QWebEngineUrlRequestInfo& info) override;
};
