// The network audio view: renderer and AirPlay receiver while it is open.
#ifndef JUKEBOX_NETVIEW_H
#define JUKEBOX_NETVIEW_H

#include "jukebox/serviceview.h"

class CNetView : public CServiceView {
  public:
    CNetView();
    ~CNetView() override;
    void UpdateItems() override;
    // Power key while the view is open: the services go off.
    void StdbyDown();

  protected:
    const char *EnabledText() const override;
    void StartService() override;
    bool ServiceRunning() const override;
    void ShowClosing() override;
    void StopService() override;
};

#endif
