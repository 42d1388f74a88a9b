/*
 * Builds the platform pieces the program shell runs on and hands them over as ProgramServices.
 * These are pointers to objects this root keeps, plus factories for the CD access backend, the
 * analog mode and the helper library. The codec drivers and the helper's drive list are made on
 * the first request and then kept. Many factories and hooks capture this and read shell_, which
 * only makeShell sets; before that they fall back to a default card, a read offset of 0 or no
 * text. This root has to outlive everything it hands out.
 */
#include "root/program_root.h"

#include <cstdio>
#include <filesystem>

#include "app/program_directory.h"
#include "audio/sound_card.h"
#include "audio/wave_file.h"
#include "cdaccess/aspi_session_backend.h"
#include "cdaccess/helper_binding.h"
#include "encode/pcm_converter.h"
#include "platform/linux/cd_audio_device_linux.h"
#include "platform/linux/ebur128_loudness.h"
#include "platform/linux/local_instance_channel.h"
#include "platform/linux/mpeg_codec_drivers.h"
#include "platform/linux/power_linux.h"
#include "platform/linux/screensaver_linux.h"
#include "platform/linux/sg_pass_through.h"
#include "platform/linux/taglib_tag_writer.h"
#include "platform/linux/wma_writer_ffmpeg.h"
#include "platform/linux/xiph_codec_drivers.h"
#include "virtual/virtual_cd_audio.h"

namespace ps {

ProgramRoot::ProgramRoot(std::string executablePath, FrontEnd frontEnd, FrontEndHooks hooks)
    : executablePath_(std::move(executablePath)),
      frontEnd_(frontEnd),
      hooks_(std::move(hooks)),
      virtualDrives_(platform_.clock) {
    const ProgramLocationInputs inputs = programLocationFromEnvironment(
        std::filesystem::path(executablePath_).parent_path().string());
    programDirectory_ = resolveProgramDirectory(inputs);
    musicDirectory_ = defaultMusicDirectory(inputs);
    // Only the window front end gets the instance channel, screensaver and power control; on the
    // command line these services stay null.
    if (frontEnd_ == FrontEnd::Window) {
        channel_ = std::make_unique<LocalInstanceChannel>(programDirectory_);
        screensaver_ = std::make_unique<DbusScreensaver>();
        power_ = std::make_unique<LogindPowerControl>();
    }
}

ProgramRoot::~ProgramRoot() = default;

InstanceChannel* ProgramRoot::instanceChannel() {
    return channel_.get();
}

ProgramServices ProgramRoot::services() {
    ProgramServices services;
    services.clock = &platform_.clock;
    services.autostart = &platform_.autostart;
    services.driveTypes = &platform_.drives;
    services.cdAudioDevices = &platform_.drives;
    services.fileSystem = &platform_.fileSystem;
    services.processLauncher = &platform_.processLauncher;
    services.network = &network_;
    services.screensaver = screensaver_.get();
    services.power = power_.get();
    services.otherCopies = channel_.get();
    services.screenWidth = hooks_.screenWidth;
    services.screenHeight = hooks_.screenHeight;
    services.executablePath = executablePath_;
    services.currentYear = localCurrentYear();
    services.defaultDestinationDirectory = musicDirectory_;
    // Two levels above the executable: an executable in prefix/bin finds its data in
    // prefix/share/platterscoop.
    const std::filesystem::path data =
        std::filesystem::path(executablePath_).parent_path().parent_path() / "share/platterscoop";
    services.languageDataDirectory = (data / "languages").string();
    services.helpDirectory = (data / "help").string();
    services.createAspi = [this]() -> std::unique_ptr<AspiBackend> {
        AspiHooks aspiHooks;
        aspiHooks.pump = hooks_.pump;
        aspiHooks.beep = hooks_.beep;
        // Each text once: a failing read repeats its status with every retry, and a box
        // for each would bury the window.
        aspiHooks.diagnostic = [this](const std::string& text) {
            // insert reports false for a text already in the set, so a repeat is dropped.
            if (!diagnosticsTold_.insert(text).second) {
                return;
            }
            if (hooks_.diagnostic) {
                hooks_.diagnostic(text);
            } else if (frontEnd_ == FrontEnd::CommandLine) {
                std::fprintf(stderr, "%s\n", text.c_str());
            }
        };
        auto backend = std::make_unique<AspiSessionBackend>(
            platform_.clock, std::make_unique<SgPassThrough>(), &virtualDrives_,
            std::move(aspiHooks), &driveHold_);
        AspiSessionBackend* created = backend.get();
        // The drive list asks the newly made backend for its added devices each time it is read.
        platform_.drives.setAddedDevices(
            [created] { return created->driveSet().addedCdAudioDevices(); });
        return backend;
    };
    services.createAnalog = [this]() -> std::unique_ptr<AnalogBackend> { return makeAnalog(); };
    // The playback card of the settings, muted while the analog mode samples.
    services.muteSpeakers = [this](int state) {
        // Muting needs the shell's settings and the ALSA objects that only makeAnalog creates;
        // until both exist it reports false.
        if (shell_ == nullptr || !alsaSound_ || !alsaMixers_) {
            return false;
        }
        // Works on a copy, so whatever findSoundCard does with it stays off the shell's settings.
        Settings chosen = shell_->settings;
        SoundCardControl control(*alsaSound_, *alsaMixers_);
        control.findSoundCard(chosen);
        return control.muteSpeakers(state);
    };
    // ALSA names its own "default" device first, so the analog mode can always be chosen.
    services.inputSoundCards = AlsaWaveDevices().inputDevices();
    services.soundCardPresent = !services.inputSoundCards.empty();
    services.canEnterDirectory = canEnterDirectory;
    services.createHelper = [this] { return loadHelper(); };
    services.codecs = internalCodecs();
    if (frontEnd_ == FrontEnd::Window) {
        services.playbackCard = &playbackSound_;
    }
    services.cdDriveLabel = [this](int driveIndex) {
        // Drive 3 is the helper's first drive, matching the 3 + i numbering in loadHelper. Drive 4
        // gives the second label, and drives below 3 or past the list give an empty one.
        const auto i = static_cast<std::size_t>(driveIndex - 3);
        return driveIndex >= 3 && i < helperDriveLabels_.size() ? helperDriveLabels_[i]
                                                                : std::string();
    };
    return services;
}

std::string ProgramRoot::lameEncoderLibraryPath() const {
    const std::filesystem::path prefix =
        std::filesystem::path(executablePath_).parent_path().parent_path();
    return (prefix / "lib/platterscoop/libplatterscoop-lameenc.so").string();
}

// The LAME library is ours, beside the programs; a BladeEnc library with the same
// interface is looked for in the system's library search.
InternalCodecs ProgramRoot::internalCodecs() {
    // Built once. TwoLAME is added only when its driver could be made, and the drivers keep this
    // order in every InternalCodecs handed out.
    if (codecDrivers_.empty()) {
        codecDrivers_.push_back(MakeLameCodecDriver());
        if (std::unique_ptr<CodecDriver> layer2 = MakeTwolameCodecDriver()) {
            codecDrivers_.push_back(std::move(layer2));
        }
        codecDrivers_.push_back(MakeFlacCodecDriver());
        codecDrivers_.push_back(MakeOpusCodecDriver());
        codecDrivers_.push_back(MakeVorbisCodecDriver());
        codecDrivers_.push_back(MakePcmConverterDriver());
    }
    InternalCodecs codecs;
    // Each call hands out fresh raw pointers to the drivers this root keeps.
    for (const auto& driver : codecDrivers_) {
        codecs.drivers.push_back(driver.get());
    }
    codecs.openLibrary = [this](BeFlavour flavour) {
        return encoderLoader_.open(flavour == BeFlavour::Lame ? lameEncoderLibraryPath()
                                                              : std::string("libbladeenc.so"));
    };
    codecs.createWmaWriter = MakeWmaWriterFactory();
    codecs.priority = &converterPriority_;
    // The tag writer and the loudness analyser are made together, once.
    if (!tagWriter_) {
        tagWriter_ = MakeTagLibTagWriter();
        loudness_ = MakeEbur128Analyser();
    }
    codecs.tagWriter = tagWriter_.get();
    codecs.loudness = loudness_.get();
    return codecs;
}

std::string ProgramRoot::helperLibraryPath() const {
    const std::filesystem::path prefix =
        std::filesystem::path(executablePath_).parent_path().parent_path();
    return (prefix / "lib/platterscoop/libplatterscoop-mscdex.so").string();
}

// The helper reads the drives the program has letters for: the machine's CD block nodes
// from D on, then the virtual drives.
std::unique_ptr<HelperBackend> ProgramRoot::loadHelper() {
    // Cleared on every call, so the failure held afterwards is the one from this attempt.
    helperFailure_.clear();
    // The drive list is built on the first call only and is kept even when the library fails to
    // load, so later calls reuse it.
    if (helperDrivers_.empty()) {
        const std::vector<std::string> nodes = CdAudioDeviceLinux::drives();
        for (const std::string& node : nodes) {
            helperDrivers_.push_back(std::make_unique<CdromDriverLinux>(node));
            helperDriveLabels_.push_back(node + "  " + CdAudioDeviceLinux::driveModel(node));
        }
        PassThrough* added = nullptr;
        std::string error;
        // The virtual drives are told whether real drives were found. Only targets 0 to 15 whose
        // device is a virtual CD audio device become drives.
        if (virtualDrives_.open(!nodes.empty(), added, error) && added != nullptr) {
            for (int target = 0; target < 16; ++target) {
                const auto device = virtualDrives_.cdAudioDevice(target);
                if (const auto* v = dynamic_cast<const VirtualCdAudioDevice*>(device.get())) {
                    helperDrivers_.push_back(std::make_unique<VirtualCdromDriver>(v->drive()));
                    helperDriveLabels_.push_back("virtual  " + v->drive()->model());
                }
            }
        }
        // Drives are numbered from 3 in list order, the same order as the labels cdDriveLabel
        // reads.
        for (std::size_t i = 0; i < helperDrivers_.size(); ++i) {
            helperHost_.drives.push_back(
                {static_cast<std::int16_t>(3 + i), helperDrivers_[i].get()});
        }
        // Before makeShell, the temporary wave name is the plain one and the read offset is 0.
        helperHost_.temporaryWavePath = [this] {
            return helperWavePath_ ? helperWavePath_() : TemporaryWaveName();
        };
        helperHost_.fileSystem = &platform_.fileSystem;
        helperHost_.readOffset = [this] {
            return shell_ != nullptr ? shell_->settings.ReadOffset : 0;
        };
    }
    // The library is opened on every call; a failure leaves the loader's error text for the
    // caller.
    std::unique_ptr<DynamicLibrary> library = helperLoader_.open(helperLibraryPath());
    if (!library) {
        helperFailure_ = helperLoader_.lastError();
        return nullptr;
    }
    // The attach function is optional; when present, it gets the host before the helper's
    // functions are bound.
    if (const LibraryFunction attach = library->symbol(kHelperAttachFunction)) {
        reinterpret_cast<HelperAttachFunction>(attach)(&helperHost_);
    }
    HelperBinding binding = bindHelper(std::move(library));
    helperFailure_ = binding.failure;
    return std::move(binding.helper);
}

std::unique_ptr<ProgramShell> ProgramRoot::makeShell() {
    return makeShell(services());
}

std::unique_ptr<ProgramShell> ProgramRoot::makeShell(ProgramServices services) {
    auto shell = std::make_unique<ProgramShell>(programDirectory_, std::move(services));
    ProgramShell* created = shell.get();
    // The root keeps only a raw pointer, and the caller owns the shell. From now on, the helper's
    // wave path and the hooks' settings come from it.
    helperWavePath_ = [created] { return created->helperWavePath(); };
    shell_ = created;
    return shell;
}

// A virtual drive is heard through a virtual card of its own, in real time; a real drive
// through the machine's input card chosen in the settings.
std::unique_ptr<AnalogCdMode> ProgramRoot::makeAnalog() {
    // Each call makes new ALSA objects, replacing those of an earlier call.
    alsaSound_ = std::make_unique<AlsaWaveDevices>();
    alsaMixers_ = std::make_unique<AlsaSoundMixers>();
    soundWait_ = std::make_unique<PollDescriptorWait>();
    AnalogCdHooks hooks;
    hooks.soundFor = [this](int drive) -> WaveDevices* {
        auto* device = dynamic_cast<VirtualCdAudioDevice*>(platform_.drives.device(drive));
        if (device == nullptr) {
            return alsaSound_.get();
        }
        // A virtual drive's card is made on first use and kept in driveSoundCards_, fed by that
        // drive's sound.
        auto& card = driveSoundCards_[drive];
        if (!card) {
            card = std::make_unique<VirtualSoundCard>(platform_.clock, true);
            card->setSource(std::make_shared<DriveSoundSource>(device->drive()));
        }
        return card.get();
    };
    hooks.inputDevice = [this](int drive) -> std::string {
        // A virtual drive is heard only through its own virtual card, whatever card the
        // settings chose for the real drives.
        if (shell_ == nullptr || driveSoundCards_.count(drive) != 0) {
            return "default";
        }
        const std::vector<std::string> cards = alsaSound_->inputDevices();
        // The card is chosen by name from the settings, among the input cards found at this
        // moment.
        return cards[SoundCardControl::chooseByName(cards, shell_->settings.DefaultInputSoundCard)];
    };
    hooks.prepareMixer = [this](int drive) {
        // Only a real drive's mixer is prepared, and only once a shell exists.
        if (shell_ != nullptr && driveSoundCards_.count(drive) == 0) {
            SoundCardControl control(*alsaSound_, *alsaMixers_);
            control.findSoundCard(shell_->settings);
            control.prepareCdRecording(shell_->settings);
        }
    };
    hooks.temporaryWavePath = [this] {
        return helperWavePath_ ? helperWavePath_() : TemporaryWaveName();
    };
    // The grab's "Copying" window and the texts of the running shell.
    hooks.progress = [this]() -> CopyingProgress* {
        // There is no copying window without a shell and its read method.
        return shell_ != nullptr && shell_->readMethod
                   ? shell_->readMethod->aspiBackend().copyingWindow()
                   : nullptr;
    };
    hooks.text = [this](const char* key) {
        return shell_ != nullptr ? std::string(shell_->texts.text(key)) : std::string();
    };
    hooks.pump = hooks_.pump;
    hooks.fileSystem = &platform_.fileSystem;
    hooks.directEncoder = [this] {
        return shell_ != nullptr ? shell_->directEncoderHooks() : DirectEncoderHooks{};
    };
    hooks.message = [this](const std::string& key) {
        // The command line prints the text, and the window passes it to the diagnostic hook.
        // Without a shell, nothing is told.
        if (shell_ != nullptr && frontEnd_ == FrontEnd::CommandLine) {
            std::fprintf(stderr, "%s\n", std::string(shell_->texts.text(key)).c_str());
        } else if (shell_ != nullptr && hooks_.diagnostic) {
            hooks_.diagnostic(std::string(shell_->texts.text(key)));
        }
    };
    return std::make_unique<AnalogCdMode>(platform_.drives, *soundWait_, platform_.clock,
                                          std::move(hooks));
}

}  // namespace ps
