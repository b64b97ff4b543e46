/*
 * Setting keys, their default values, the names of the processor modes and the names of event
 * statuses, all as fixed texts. Defaults are kept as texts even where they are numbers or flags,
 * so each one is read the same way as a value given for its key.
 */
#pragma once

// Texts shared by the library's sources. Plain character arrays: they need no construction and are never
// destroyed, so threads still running at process exit can use them safely.
namespace Telemetry {

// Every key below begins with exactly this prefix. The rest of each key mixes dots, underscores
// and camel case, so a key has to be copied character for character.
inline constexpr char kKeyPrefix[] = "com.mirrane.telemetry.client.";

inline constexpr char kClientId[] = "com.mirrane.telemetry.client.client_id";
inline constexpr char kHardwareId[] = "com.mirrane.telemetry.client.hardware_id";
inline constexpr char kRequestType[] = "com.mirrane.telemetry.client.request_type";
inline constexpr char kLogLevel[] = "com.mirrane.telemetry.client.log.level";
inline constexpr char kLogFileCountMax[] = "com.mirrane.telemetry.client.log.file.count.max";
inline constexpr char kLogFileSizeMax[] = "com.mirrane.telemetry.client.log.file.size.max";
inline constexpr char kEnabled[] = "com.mirrane.telemetry.client.enabled";
inline constexpr char kEnvironment[] = "com.mirrane.telemetry.client.environment";
inline constexpr char kSendOverCellular[] = "com.mirrane.telemetry.client.sendOverCellular";
inline constexpr char kProcessorMode[] = "com.mirrane.telemetry.client.processorMode";
inline constexpr char kAsCapableQueueSize[] = "com.mirrane.telemetry.client.ascapable.processor.queue.size";
inline constexpr char kBatchedEventSize[] = "com.mirrane.telemetry.client.batched.event.size";
// The unit, milliseconds, is part of the key itself.
inline constexpr char kPeriodicInterval[] = "com.mirrane.telemetry.client.periodic.interval.milliseconds";
inline constexpr char kVolumeBatchThreshold[] = "com.mirrane.telemetry.client.volume.batch.threshold";
inline constexpr char kNetworkRetryMax[] = "com.mirrane.telemetry.client.network.retry.max";
inline constexpr char kNetworkRetryFactor[] = "com.mirrane.telemetry.client.network.retry.factor";
inline constexpr char kFileRetryMax[] = "com.mirrane.telemetry.client.file.retry.max";
inline constexpr char kRetryFailedInterval[] = "com.mirrane.telemetry.client.retry.failed.interval";
inline constexpr char kRetryFailedThreshold[] = "com.mirrane.telemetry.client.retry.failed.threshold";
inline constexpr char kEventRetryMax[] = "com.mirrane.telemetry.client.event.retry.max";
inline constexpr char kNumThreads[] = "com.mirrane.telemetry.client.num.threads";
inline constexpr char kKinesis[] = "com.mirrane.telemetry.client.kinesis";
inline constexpr char kDatabaseDirectoryPath[] = "com.mirrane.telemetry.client.database.directory.path";
inline constexpr char kModuleVersion[] = "com.mirrane.telemetry.client.module_version";
inline constexpr char kNumOfRedirects[] = "com.mirrane.telemetry.client.numOfRedirects";
inline constexpr char kAllowRedirects[] = "com.mirrane.telemetry.client.allowRedirects";

// Numbers and flags are written here as digits and words ("10", "true"), not as numeric or boolean
// values.
inline constexpr char kDefaultLogLevel[] = "info";
inline constexpr char kDefaultLogFileCountMax[] = "10";
inline constexpr char kDefaultLogFileSizeMax[] = "26214400";
inline constexpr char kDefaultEnvironment[] = "test";
// Spelled the same as kModePeriodicBatched below, so the default names one of the four modes.
inline constexpr char kDefaultProcessorMode[] = "periodic_batched";
inline constexpr char kDefaultFileRetryMax[] = "5";
inline constexpr char kDefaultNumOfRedirects[] = "5";
inline constexpr char kDefaultAllowRedirects[] = "true";
inline constexpr char kEmptyText[] = "";

// Two mode names are single words and two use underscores.
inline constexpr char kModeAsReceived[] = "asreceived";
inline constexpr char kModeAsCapable[] = "ascapable";
inline constexpr char kModeVolumeBatched[] = "volume_batched";
inline constexpr char kModePeriodicBatched[] = "periodic_batched";

// Texts for an event's processing status.
inline constexpr char kStatusNotProcessed[] = "not_processed";
inline constexpr char kStatusFailed[] = "failed";

} // namespace Telemetry
