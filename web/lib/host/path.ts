// Path helpers answered by the host, and the base directories that file commands take.
import { invoke } from './core';

/**
 * Base directories of the host's file and path commands, by the number that travels over the bridge (file options
 * carry it as `baseDir`). Only the ones this application needs are listed.
 */
export enum BaseDirectory {
	Resource = 11,
	Temp = 12,
	AppConfig = 13,
	AppData = 14,
	AppLocalData = 15,
	AppCache = 16,
	Home = 21
}

/** The directory part of `path`; the host refuses a path without a parent. */
export function dirname(path: string): Promise<string> {
	return invoke<string>('plugin:path|dirname', { path });
}
