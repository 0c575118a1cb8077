#include "Window/DroppedFiles.h"

#include "CorvantaUI/Kit/BackgroundCall.h"
#include "CorvantaUI/Status/ErrorDescription.h"
#include "CorvantaUI/Status/ErrorLog.h"

namespace corvanta {

bool DroppedFiles::drop(const std::vector<QUrl>& files, const std::string& sessionName) const {
    if (files.empty())
        return false;
    // Not awaited: the task runs to its end on the main thread, whatever happens to the view.
    handingOver(*this, files, sessionName);
    return true;
}

QCoro::Task<> DroppedFiles::handOver(std::vector<QUrl> files, std::string sessionName) const {
    return handingOver(*this, std::move(files), std::move(sessionName));
}

std::string DroppedFiles::localPath(const QUrl& url) {
    return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString();
}

QCoro::Task<> DroppedFiles::handingOver(DroppedFiles self, std::vector<QUrl> files, std::string sessionName) {
    for (const auto& file : files) {
        try {
            auto handing = offMainThread([service = self.service, path = localPath(file), sessionName] {
                auto staged = service.stageDroppedFile(path);
                // One path a call: one argument of a command line is capped at 128 KiB.
                service.quolt.typeText(staged + " ", sessionName);
            });
            co_await handing;
        } catch (...) {
            self.errors->report(errorDescription(std::current_exception()));
            co_return;
        }
    }
}

} // namespace corvanta
