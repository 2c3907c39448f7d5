// The typed interfaces, put on top of nodes that compute in either kind of number.
#pragma once

#include <cmath>

#include "genapi/detail/Element.h"
#include "genapi/detail/NodeMap.h"

namespace GenApi::detail {

void VerifyLimits(Node& node, Number value);
void VerifyIncrement(Node& node, int64_t value);
/// The valid value of an integer node that is nearest to `value`.
int64_t NearestStep(Node& node, double value);
std::optional<ERepresentation> LoadRepresentation(const Element& element);
gcstring IntegerToText(int64_t value, ERepresentation representation);
/// An IPv4 or MAC address in its usual notation.
std::optional<int64_t> ParseAddress(std::string_view text, ERepresentation representation);

template <class Base>
class AsInteger final : public Base, public IInteger {
public:
    using Base::Base;

    void Load(const Element& element) override {
        Base::Load(element);
        m_representation = LoadRepresentation(element);
    }

    EInterfaceType GetPrincipalInterfaceType() const override { return intfIInteger; }
    int64_t GetValue(bool verify, bool ignoreCache) override { return this->GetNumber(verify, ignoreCache).Int(); }
    void SetValue(int64_t value, bool verify) override { this->SetNumber(value, verify); }
    int64_t GetMin() override { return Locked(&Node::Min).Int(); }
    int64_t GetMax() override { return Locked(&Node::Max).Int(); }
    int64_t GetInc() override { return Locked(&Node::Inc); }
    ERepresentation GetRepresentation() override { return Locked(&Node::Representation); }

private:
    template <class Result>
    Result Locked(Result (Node::*query)()) {
        const NodeMap::Operation operation(this->Map());
        return (this->*query)();
    }

    Number OnRead() override { return Base::OnRead().Int(); }
    // A limit that comes from the other kind of number is rounded inwards, so that it can be written.
    Number OnMin() override { return Base::OnMin().Ceiling(); }
    Number OnMax() override { return Base::OnMax().Floor(); }
    ERepresentation OnRepresentation() override {
        return m_representation ? *m_representation : Base::OnRepresentation();
    }

    void OnWrite(Number value, bool verify) override {
        // A fraction comes from a float feature, whose user cannot know this node's increment.
        const int64_t integer = value.IsFloat() && verify ? NearestStep(*this, value.Float()) : value.Int();
        if (verify) {
            Verify(integer);
        }
        Base::OnWrite(integer, verify);
    }

    void Verify(Number value) override {
        VerifyLimits(*this, value);
        VerifyIncrement(*this, value.Int());
    }

    gcstring OnReadText() override { return IntegerToText(OnRead().Int(), OnRepresentation()); }

    void OnWriteText(const gcstring& text, bool verify) override {
        if (const auto address = ParseAddress(text, OnRepresentation())) {
            OnWrite(*address, verify);
        } else {
            Node::OnWriteText(text, verify);
        }
    }

    std::optional<ERepresentation> m_representation;
};

template <class Base>
class AsFloat final : public Base, public IFloat {
public:
    using Base::Base;

    bool IsIntegral() const override { return false; }
    EInterfaceType GetPrincipalInterfaceType() const override { return intfIFloat; }
    double GetValue(bool verify, bool ignoreCache) override { return this->GetNumber(verify, ignoreCache).Float(); }
    void SetValue(double value, bool verify) override { this->SetNumber(value, verify); }
    double GetMin() override { return Limit(&Node::Min); }
    double GetMax() override { return Limit(&Node::Max); }

private:
    double Limit(Number (Node::*query)()) {
        const NodeMap::Operation operation(this->Map());
        return (this->*query)().Float();
    }

    Number OnRead() override { return Base::OnRead().Float(); }
    void Verify(Number value) override { VerifyLimits(*this, value); }

    void OnWrite(Number value, bool verify) override {
        if (verify || std::isnan(value.Float())) {
            Verify(value.Float());
        }
        Base::OnWrite(value.Float(), verify);
    }

    gcstring OnReadText() override { return Node::OnReadText(); }
    void OnWriteText(const gcstring& text, bool verify) override { Node::OnWriteText(text, verify); }
};

template <class Base>
class AsString final : public Base, public IString {
public:
    using Base::Base;

    EInterfaceType GetPrincipalInterfaceType() const override { return intfIString; }
    gcstring GetValue(bool verify, bool ignoreCache) override { return this->ToString(verify, ignoreCache); }
    void SetValue(const gcstring& value, bool verify) override { this->FromString(value, verify); }
};

}  // namespace GenApi::detail
