#pragma once

namespace vextil {

// A cancellable network task as the request manager holds it.
class DataTaskProtocol {
public:
    virtual ~DataTaskProtocol() = default;
    virtual void resume() = 0;
    virtual void cancel() = 0;
};

} // namespace vextil
