// The Bluetooth audio view: the device as a Bluetooth sink while it is open.
#ifndef JUKEBOX_BTVIEW_H
#define JUKEBOX_BTVIEW_H

#include "jukebox/serviceview.h"

class CBtView : public CServiceView {
  public:
    CBtView();
    ~CBtView() override;
    void UpdateItems() override;
    // Power key while the view is open: the sink goes off.
    void StdbyDown();

  protected:
    const char *EnabledText() const override;
    void StartService() override;
    bool ServiceRunning() const override;
    void ShowClosing() override;
    void StopService() override;
};

#endif
