// Files that a metafield references, written to Webflow as {alt, url} for an image and {url} for any other file.
// The storefront answer carries no type name for a referenced file, so its kind is read from its global id.

/** A referenced file as the product query selects it; which members are set depends on its kind. */
export interface ReferencedFile {
	/** GenericFile and MediaImage */
	alt?: string | null;
	/** GenericFile */
	url?: string | null;
	/** MediaImage */
	image?: { url?: string | null } | null;
	/** Video: selected but not written */
	previewImage?: unknown;
	sources?: unknown;
}

export interface ImageRecord {
	alt: string;
	url: string;
}

export interface GenericFileRecord {
	url: string;
}

export type FileRecord = ImageRecord | GenericFileRecord;

/** A list metafield's files beyond this many are not read. */
export const MAX_LIST_REFERENCES = 10;

type FileKind = 'image' | 'video' | 'file';

function kindOf(globalId: string): FileKind {
	if (globalId.includes('MediaImage')) {
		return 'image';
	}
	return globalId.includes('Video') ? 'video' : 'file';
}

/** The record of one referenced file, or null for a video. Missing texts are written as empty text. */
export function fileRecord(globalId: string, file: ReferencedFile | null | undefined): FileRecord | null {
	switch (kindOf(globalId)) {
		case 'image':
			return { alt: file?.alt ?? '', url: file?.image?.url ?? '' };
		case 'video':
			return null;
		case 'file':
			return { url: file?.url ?? '' };
	}
}

/**
 * The records of a file list: the id at position i pairs with the file at position i; videos and ids past the
 * tenth give no entry, and neither does a file without a url.
 */
export function fileRecordList(globalIds: readonly string[], files: readonly (ReferencedFile | null)[]): FileRecord[] {
	return globalIds
		.slice(0, MAX_LIST_REFERENCES)
		.map((id, index) => fileRecord(id, files[index]))
		.filter((record): record is FileRecord => record !== null && record.url !== '');
}
