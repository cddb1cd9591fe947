/*
 * Connects the sound-driver dialog to the main window's three capture inputs. FillDeviceLists puts
 * the mapper's name first in each list and then the devices, so a list item is the device ID plus
 * one. OK reverses that mapping: it closes the inputs, sets their devices and sample rate, stores
 * the choice and starts them again. rg_sample's handler only forwards to Form1's, which reads the
 * dialog's item.
 */
#include "meter/uSound.h"

#include "engine/MMWavIn.h"
#include "meter/Settings.h"
#include "meter/uMain.h"

#include <array>
#include <cstdint>
#include <iterator>
#include <string>

TfSound *fSound = nullptr;

namespace {

// The sample rates of rg_sample's items.
constexpr std::int32_t rateOfItem[] = {44100, 48000};

} // namespace

TClass TfSound::StaticClass()
{
    using F = TfSound;
    static const TClassInfo info = TClassBuilder<F, TForm>("TfSound")
                                       .Field("pp_sound", &F::pp_sound)
                                       .Field("Image1", &F::Image1)
                                       .Field("Label9", &F::Label9)
                                       .Field("Lab_34", &F::Lab_34)
                                       .Field("Lab_56", &F::Lab_56)
                                       .Field("cb_12", &F::cb_12)
                                       .Field("cb_34", &F::cb_34)
                                       .Field("cb_56", &F::cb_56)
                                       .Field("rg_sample", &F::rg_sample)
                                       .Field("Image2", &F::Image2)
                                       .Method("rg_sampleClick", &F::rg_sampleClick)
                                       .Method("Image2Click", &F::Image2Click)
                                       .Build();
    return &info;
}

void TfSound::rg_sampleClick(TObject *Sender)
{
    Form1->rg_sampleClick(Sender);
}

// OK: the inputs closed, reconfigured from the lists and started again; the choice stored.
void TfSound::Image2Click(TObject *)
{
    // The inputs are closed before their device or rate changes and are started only after both
    // are set.
    Form1->In_56->Close();
    Form1->In_34->Close();
    Form1->In_12->Close();

    // This is the inverse of FillDeviceLists' GetDeviceID() + 1: item 3 gives device 2, and item 0
    // gives -1.
    Form1->In_12->SetDeviceID(cb_12->ItemIndex() - 1);
    Form1->In_34->SetDeviceID(cb_34->ItemIndex() - 1);
    Form1->In_56->SetDeviceID(cb_56->ItemIndex() - 1);

    WriteSetting("In_12", cb_12->ItemIndex() - 1);
    WriteSetting("In_34", cb_34->ItemIndex() - 1);
    WriteSetting("In_56", cb_56->ItemIndex() - 1);

    Form1->rg_sampleClick(this);
    WriteSetting("Samplerate", rg_sample->ItemIndex());

    Form1->StartInput(Form1->In_12, &TForm1::In_12Error);
    Form1->StartInput(Form1->In_34, &TForm1::In_34Error);
    Form1->StartInput(Form1->In_56, &TForm1::In_56Error);

    WriteSetting("first", std::int32_t{1});
    Close();
}

// TForm1's part of the sound settings.

void TForm1::rg_sampleClick(TObject *)
{
    const int item = fSound->rg_sample->ItemIndex();
    // With no item chosen, or an index past the two rates, the inputs keep their rates.
    if (item < 0 || item >= static_cast<int>(std::size(rateOfItem)))
        return;
    In_12->SetSampleRate(rateOfItem[item]);
    In_34->SetSampleRate(rateOfItem[item]);
    In_56->SetSampleRate(rateOfItem[item]);
}

void TForm1::FillDeviceLists()
{
    const std::array<std::pair<TComboBox *, TMMWaveIn *>, 3> pairs = {
        {{fSound->cb_12, In_12}, {fSound->cb_34, In_34}, {fSound->cb_56, In_56}}};
    for (const auto &[list, input] : pairs) {
        // An input with no devices gets no entries, and its list's item index is left unset.
        if (input->NumDevs <= 0)
            continue;
        std::string name;
        // The mapper's entry comes first, so device id ends up at item id + 1; for example, device
        // 0 is item 1.
        WaveInDeviceName(MapperId, name);
        list->Items()->Add(name);
        for (std::int32_t id = 0; id < input->NumDevs; ++id) {
            WaveInDeviceName(id, name);
            list->Items()->Add(name);
        }
        list->SetItemIndex(input->GetDeviceID() + 1);
    }
}
