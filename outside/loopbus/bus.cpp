/*
 * Passes each frame to the other attached nodes, recording it first if recording is on. A send
 * lists its receivers under the lock, then calls them with the lock released. Each node's delivery
 * count and detached flag decide whether detach or the last delivery frees it.
 */
#include "loopbus/bus.h"

#include <algorithm>
#include <cstring>

namespace loopbus {

Bus::~Bus() {
    for (Node* n : nodes_) delete n;
}

uint32_t Bus::attach(Receive receive) {
    std::lock_guard guard(mutex_);
    // Incrementing first makes the first id 1, which keeps 0 free for injected frames.
    auto* node = new Node{++lastId_, std::move(receive)};
    nodes_.push_back(node);
    return node->id;
}

void Bus::detach(uint32_t id) {
    std::lock_guard guard(mutex_);
    for (auto it = nodes_.begin(); it != nodes_.end(); ++it) {
        if ((*it)->id != id) continue;
        Node* node = *it;
        nodes_.erase(it);
        node->detached = true;
        if (node->delivering == 0) delete node;
        return;
    }
}

void Bus::send(uint32_t from, const uint8_t* address, const uint8_t* data, uint16_t length) {
    std::vector<Node*> receivers;
    {
        std::lock_guard guard(mutex_);
        if (recording_) {
            Frame f;
            f.node = from;
            std::memcpy(f.address, address, kAddressSize);
            f.data.assign(data, data + length);
            frames_.push_back(std::move(f));
        }
        for (Node* n : nodes_)
            if (n->id != from) {
                // Counted in the same locked section that lists the node, so a detach cannot free
                // it before its turn.
                ++n->delivering;
                receivers.push_back(n);
            }
    }
    for (Node* n : receivers) {
        bool live;
        {
            std::lock_guard guard(mutex_);
            // Read again for each node, because an earlier receiver may have detached this one.
            live = !n->detached;
        }
        if (live) n->receive(address, data, length);
        std::lock_guard guard(mutex_);
        // With nested sends the count can be 2; the inner one leaves 1 and the outer one frees the
        // node.
        if (--n->delivering == 0 && n->detached) delete n;
    }
}

std::vector<Frame> Bus::frames() const {
    std::lock_guard guard(mutex_);
    return frames_;
}

size_t Bus::frameCount() const {
    std::lock_guard guard(mutex_);
    return frames_.size();
}

void Bus::clearFrames() {
    std::lock_guard guard(mutex_);
    frames_.clear();
}

void Bus::setRecording(bool on) {
    std::lock_guard guard(mutex_);
    recording_ = on;
}

}  // namespace loopbus
