// Nothing of WinINet runs natively; update/transfer/http_request.h names these.
#pragma once

typedef void* HINTERNET;
inline int InternetCloseHandle(HINTERNET) { return 1; }
