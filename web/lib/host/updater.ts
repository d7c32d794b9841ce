// The application's own updates: ask the maker's release description for a newer version, then download, verify
// and install it. The new version runs from the next start (see `relaunch` in './process').
import { IpcChannel, invoke } from './core';

/** The answer of an update check. */
export interface UpdateInfo {
	/** True when a newer release was found. */
	available: boolean;
	/** The host's handle of the release found; null when nothing is available. */
	rid: number | null;
	currentVersion: string;
	version: string;
	date: string | null;
	body: string | null;
}

/** Progress of a download: its start with the announced length, one event per received chunk, its end. */
export type DownloadEvent =
	| { event: 'Started'; data: { contentLength: number | null } }
	| { event: 'Progress'; data: { chunkLength: number } }
	| { event: 'Finished' };

export function checkForUpdate(): Promise<UpdateInfo> {
	return invoke<UpdateInfo>('plugin:updater|check');
}

/**
 * Downloads the release found under `rid`, verifies its signature and installs it; settles when the new version is
 * in place. Each progress event goes to `onEvent` while the download runs.
 */
export function downloadAndInstall(rid: number, onEvent: (event: DownloadEvent) => void): Promise<void> {
	const channel = new IpcChannel<DownloadEvent>();
	channel.onmessage = onEvent;
	return invoke<void>('plugin:updater|download_and_install', { onEvent: channel, rid });
}
